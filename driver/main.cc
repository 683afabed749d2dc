#include "driver/driver.h"
#include "driver/file_system.h"

int main(int argc, char** argv) {
  ignore_broken_pipe();
  return run_pnxfer(argc, argv);
}
