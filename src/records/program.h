// Everything one run holds, built once at start. Tests build their own.
#pragma once

#include "console/console.h"
#include "platform/clock.h"
#include "platform/dos_file_system.h"
#include "records/records.h"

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
