/*
 * Sets up arguments, console and pipe handling before run_pnxfer, whose result becomes the exit
 * status.
 */
#include "driver/driver.h"
#include "driver/file_system.h"

int main(int argc, char** argv) {
  arguments_as_utf8(argc, argv);
  prepare_console_output();
  ignore_broken_pipe();
  return run_pnxfer(argc, argv);
}
