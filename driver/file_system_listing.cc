// The part of the directory listing, wildcard expansion and directory
// making that both platforms share; each platform's answers live in
// file_system_listing_posix.cc and file_system_listing_windows.cc.
#include "driver/file_system_listing.h"

#include <algorithm>
#include <cstdint>

#include "driver/file_system.h"
#include "driver/file_system_listing_platform.h"

namespace {

// One character of a UTF-8 text: its code point, or for a byte that starts
// no valid sequence, that byte alone (set apart from every code point).
uint32_t next_character(const std::string& text, std::size_t& at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const uint32_t lone_byte = 0x80000000u | lead;
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                       : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return lead < 0x80 ? lead : lone_byte;
  }
  uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return lone_byte;
    }
    code = (code << 6) | (next & 0x3F);
  }
  at += length;
  return code;
}

// The lower-case letter of an upper-case one, for the scripts whose names
// a case-blind file system folds: Latin (ASCII, Latin-1, Latin Extended-A),
// Greek and Cyrillic.
uint32_t fold(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

std::vector<uint32_t> characters(const std::string& text, bool fold_case) {
  std::vector<uint32_t> result;
  for (std::size_t at = 0; at < text.size();) {
    const uint32_t c = next_character(text, at);
    result.push_back(fold_case ? fold(c) : c);
  }
  return result;
}

bool has_wildcard(const std::string& text, std::size_t from) {
  return text.find_first_of("*?", from) != std::string::npos;
}

// The path without the separators at its end (a root keeps its own).
std::string without_trailing_separators(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && is_path_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name, bool fold_case) {
  const std::vector<uint32_t> p = characters(pattern, fold_case);
  const std::vector<uint32_t> n = characters(name, fold_case);
  std::size_t pi = 0;
  std::size_t ni = 0;
  // The last '*' seen and the name position it was tried at: on a
  // mismatch, that star takes one more character.
  std::size_t star = p.size();
  std::size_t star_ni = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_ni = ni;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != p.size()) {
      pi = star + 1;
      ni = ++star_ni;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool names_equal(const std::string& a, const std::string& b) {
  if (a == b) return true;
  return names_ignore_case() && characters(a, true) == characters(b, true);
}

bool list_directory(const std::string& path, std::vector<DirectoryEntry>& entries,
                    std::string& error) {
  entries.clear();
  if (!read_directory(path, entries, error)) return false;
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

bool make_directories(const std::string& path, std::string& error) {
  const std::string directory = without_trailing_separators(path);
  std::string kind_error;
  const EntryKind kind = path_kind(directory, kind_error);
  if (kind == EntryKind::directory) return true;
  if (kind != EntryKind::missing) {
    error = kind == EntryKind::unknown ? kind_error : "it exists and is not a directory";
    return false;
  }
  const std::size_t parent_length = directory_length(directory.c_str());
  if (parent_length > 0 && parent_length < directory.size()) {
    const std::string parent = directory.substr(0, parent_length);
    if (!make_directories(parent, error)) return false;
  }
  return make_one_directory(directory, error);
}

std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments) {
  if (!program_expands_wildcards()) return arguments;
  std::vector<std::string> expanded;
  for (const std::string& argument : arguments) {
    const std::size_t name_start = directory_length(argument.c_str());
    if (!has_wildcard(argument, name_start)) {
      expanded.push_back(argument);
      continue;
    }
    const std::string directory = argument.substr(0, name_start);
    const std::string pattern = argument.substr(name_start);
    std::vector<DirectoryEntry> entries;
    std::string error;
    std::vector<std::string> names;
    if (list_directory(directory.empty() ? "." : directory, entries, error)) {
      // The system's own matching also finds short 8.3 names and has
      // quirks of its own ("*.res" finds "a.resx"); this rule is the one
      // the help describes.
      for (const DirectoryEntry& entry : entries) {
        if (wildcard_match(pattern, entry.name, names_ignore_case()))
          names.push_back(directory + entry.name);
      }
    }
    if (names.empty()) {
      expanded.push_back(argument);
      continue;
    }
    expanded.insert(expanded.end(), names.begin(), names.end());
  }
  return expanded;
}
