// The intro executable.
#include "host/run.h"
#include "intro/main/main.h"

// Runs the intro's entry point through run_program and returns its result.
int main(int argc, char** argv) {
  return host::run_program(argc, argv, {"intro", "C:\\MOLK20\\INTRO.EXE", &intro::intro_main});
}
