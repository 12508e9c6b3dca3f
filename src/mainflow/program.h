// The composition root: every record one run holds, built once at start by
// the entry point. The main flow hands each subsystem the records it uses,
// by reference; each record is declared by the subsystem that owns it.
#pragma once

#include "cleanup/character_filter.h"
#include "cleanup/file_channels.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/dos_file_system.h"
#include "records/records.h"
#include "request/directory_search.h"

namespace linemend {

struct Program {
  Console console;
  DosFileSystem files;
  DirectorySearch search;
  ChannelTable channels;
  FilterState filter;
  RequestRecords request;
  Clock clock;
};

}  // namespace linemend
