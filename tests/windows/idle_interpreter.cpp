// A COMSPEC for the tests that carries out nothing: the run must see that
// the rename did not happen and end with error 53, the cleaned text left in
// XYZXYZ.
int main() {
  return 0;
}
