// The adscroll executable.
#include "adscroll/adscroll.h"
#include "host/run.h"

int main(int argc, char** argv) {
  // The guest entry goes in by address; run_program's return value becomes the exit status.
  return host::run_program(argc, argv, {"adscroll", "C:\\MOLK20\\ADSCROLL.EXE", &adscroll::adscroll_main, false, true});
}
