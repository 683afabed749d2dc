#include "pnkit/cli/convert_paths.h"

#include <cctype>
#include <cstddef>

namespace pnkit {
namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

std::size_t name_start(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return start;
}

}  // namespace

bool is_result_file_name(const std::string& name) {
  if (name.size() <= 4) return false;
  const std::string suffix = name.substr(name.size() - 4);
  return suffix[0] == '.' && std::tolower(static_cast<unsigned char>(suffix[1])) == 'r' &&
         std::tolower(static_cast<unsigned char>(suffix[2])) == 'e' &&
         std::tolower(static_cast<unsigned char>(suffix[3])) == 's';
}

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (is_separator(directory.back())) return directory + name;
  return directory + "/" + name;
}

std::string output_path_for(const std::string& input, const std::string& output_directory) {
  const std::size_t start = name_start(input);
  std::string name = input.substr(start);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  name += ".nrv";
  if (output_directory.empty()) return input.substr(0, start) + name;
  return join_path(output_directory, name);
}

}  // namespace pnkit
