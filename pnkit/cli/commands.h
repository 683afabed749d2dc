// pnkit's subcommands.  Each adds itself to the application with its
// options; when the command line selects it, it runs once parsing is over
// and leaves its exit status in `exit_status`.  A new subcommand: one file
// with its register function, declared here, and one line in main.cc.
#ifndef PNKIT_CLI_COMMANDS_H_
#define PNKIT_CLI_COMMANDS_H_

#include <CLI/CLI.hpp>

namespace pnkit {

void register_convert_command(CLI::App& app, int& exit_status);
void register_info_command(CLI::App& app, int& exit_status);
void register_jitter_command(CLI::App& app, int& exit_status);
void register_spot_command(CLI::App& app, int& exit_status);
void register_summary_command(CLI::App& app, int& exit_status);
void register_csv_command(CLI::App& app, int& exit_status);
void register_plot_command(CLI::App& app, int& exit_status);
void register_report_command(CLI::App& app, int& exit_status);
void register_math_command(CLI::App& app, int& exit_status);
void register_adev_command(CLI::App& app, int& exit_status);
void register_noise_command(CLI::App& app, int& exit_status);
void register_check_command(CLI::App& app, int& exit_status);

}  // namespace pnkit

#endif  // PNKIT_CLI_COMMANDS_H_
