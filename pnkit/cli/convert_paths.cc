#include "pnkit/cli/convert_paths.h"

#include <cctype>
#include <cstddef>

#include "driver/file_system.h"

namespace pnkit {

bool is_result_file_name(const std::string& name) {
  if (name.size() <= 4) return false;
  const std::string suffix = name.substr(name.size() - 4);
  return suffix[0] == '.' && std::tolower(static_cast<unsigned char>(suffix[1])) == 'r' &&
         std::tolower(static_cast<unsigned char>(suffix[2])) == 'e' &&
         std::tolower(static_cast<unsigned char>(suffix[3])) == 's';
}

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  // A directory that ends in a separator (or a drive, "C:") takes the name
  // as it is.
  if (directory_length(directory.c_str()) == directory.size()) return directory + name;
  return directory + "/" + name;
}

std::string output_path_for(const std::string& input, const std::string& output_directory) {
  const std::size_t start = directory_length(input.c_str());
  std::string name = input.substr(start);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  name += ".nrv";
  if (output_directory.empty()) return input.substr(0, start) + name;
  return join_path(output_directory, name);
}

}  // namespace pnkit
