// The part of the file-system module both platforms share: how an output
// is opened and finished.  Each platform's answers to the questions asked
// here live in file_system_posix.cc and file_system_windows.cc, of which
// the build compiles the one for its system.
#include "driver/file_system.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "driver/file_system_platform.h"

namespace {
std::atomic<unsigned> processor_cap{0};
}  // namespace

unsigned processor_count() {
  // A process held to fewer processors than the machine has gains nothing
  // from more threads than those: each costs its start and its stack.
  unsigned count = usable_processor_count();
  if (count == 0) count = std::thread::hardware_concurrency();
  if (count == 0) count = 1;
  const unsigned cap = processor_cap.load(std::memory_order_relaxed);
  return cap != 0 && cap < count ? cap : count;
}

void limit_processor_count(unsigned most) {
  processor_cap.store(most, std::memory_order_relaxed);
}

bool put_path(char (&path)[FILE_PATH_CHARS], std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  if (at + length >= FILE_PATH_CHARS) return false;
  std::memcpy(path + at, text, length + 1);
  return true;
}

int32_t is_same_file(const char* path_a, const char* path_b) {
  FileIdentity a;
  FileIdentity b;
  return get_file_identity(path_a, a) && get_file_identity(path_b, b) && a == b ? 1 : 0;
}

OutputSlot output_slots[MAX_OUTPUTS_AT_ONCE];

namespace {

// Set by an interrupt handler that is ending the process: no slot starts a
// change on disk after it.
std::atomic<int> ending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handlers read the slots");

// A free slot for an output now opened, or -1 when all are taken.
int32_t claim_slot() {
  for (int32_t i = 0; i < MAX_OUTPUTS_AT_ONCE; ++i) {
    int expected = SLOT_FREE;
    if (output_slots[i].state.compare_exchange_strong(expected, SLOT_CLAIMED)) return i;
  }
  return -1;
}

void release_slot(int32_t slot) {
  if (slot >= 0) output_slots[slot].state.store(SLOT_FREE);
}

// Two slots, so that a handler that runs while a new text is copied still
// reads a whole one: the new text goes into the slot not in use, which
// then becomes the one in use.
constexpr std::size_t REPORT_CHARS = 2 * FILE_PATH_CHARS;
char report_text[2][REPORT_CHARS];
std::size_t report_length[2];
volatile std::sig_atomic_t report_slot = 0;
bool report_watched = false;

}  // namespace

// The handler sets `ending` before it looks at the slots, and a change sets
// SLOT_BUSY before it looks at `ending` (both sequentially consistent): a
// change either sees `ending` and does nothing, or the handler sees it
// under way and waits for it.
bool begin_slot_change(int32_t slot) {
  std::atomic<int>& state = output_slots[slot].state;
  const int before = state.load();
  state.store(SLOT_BUSY);
  if (ending.load() != 0) {
    state.store(before);
    return false;
  }
  return true;
}

void end_slot_change(int32_t slot, bool file_exists) {
  output_slots[slot].state.store(file_exists ? SLOT_EXISTS : SLOT_CLAIMED);
}

void forget_slot_file(int32_t slot) {
  if (slot >= 0) output_slots[slot].state.store(SLOT_CLAIMED);
}

void remove_slot_files(void (*remove)(OutputSlot& slot)) {
  ending.store(1);
  for (OutputSlot& slot : output_slots) {
    int state = slot.state.load();
    while (state == SLOT_BUSY) state = slot.state.load();
    if (state == SLOT_EXISTS) remove(slot);
  }
}

const char* interrupt_report(std::size_t* length) {
  const int slot = report_slot;
  *length = report_length[slot];
  return report_text[slot];
}

void set_interrupt_report(const char* text) {
  const int next = 1 - report_slot;
  std::size_t length = text == nullptr ? 0 : std::strlen(text);
  if (length > REPORT_CHARS) length = REPORT_CHARS;
  if (length > 0) std::memcpy(report_text[next], text, length);
  report_length[next] = length;
  report_slot = next;
  if (length > 0 && !report_watched) {
    watch_interrupts();
    report_watched = true;
  } else if (length == 0 && report_watched) {
    unwatch_interrupts();
    report_watched = false;
  }
}

int32_t open_output_file(const char* path, OutputFile& output) {
  output.slot = -1;
  output.stream = nullptr;
  output.replaces_existing = 0;
  output.target_descriptor = -1;
  output.target_path[0] = '\0';
  output.temp_path[0] = '\0';
  output.backup_path[0] = '\0';
  output.mode = OutputMode::direct_other;
  if (path[0] == '\0') return 0;

  // The file standard output writes to is written through that stream,
  // where it stands: reopening it would start over at its beginning.
  if (is_standard_output(path)) {
    begin_standard_output();
    output.mode = OutputMode::standard_output;
    output.stream = stdout;
    watch_interrupts();
    return 1;
  }

  // From here to the end of finish_output_file, an interrupt takes a
  // temporary file away before the process ends.
  output.slot = claim_slot();
  if (output.slot < 0) return 0;
  watch_interrupts();
  auto give_up = [&output]() -> int32_t {
    unwatch_interrupts();
    release_slot(output.slot);
    output.slot = -1;
    return 0;
  };
  if (!open_replacement(path, output)) return give_up();
  if (output.stream == nullptr) {
    if (output.mode == OutputMode::direct_file && output.target_path[0] == '\0' &&
        !put_path(output.target_path, 0, path))
      return give_up();
    output.stream = open_file(path, "wb");
    if (output.stream == nullptr) return give_up();
  }
  // The text arrives in blocks of up to 64 KiB; a stream buffer would only
  // copy it once more.
  if (output.mode != OutputMode::replace && output.mode != OutputMode::in_place)
    std::setvbuf(output.stream, nullptr, _IONBF, 0);
  return 1;
}

namespace {

int32_t finish_stream(OutputFile& output, int32_t written) {
  std::FILE* const stream = output.stream;
  output.stream = nullptr;
  switch (output.mode) {
    case OutputMode::standard_output: {
      const bool flushed = std::fflush(stream) == 0;
      end_standard_output();
      return written && flushed ? 1 : 0;
    }
    case OutputMode::replace: {
      // A file that is replaced gets its new data onto the disk before the
      // rename does: a crash in between must not leave an empty file where
      // a good one was.  A new file needs no such care, which keeps a batch
      // of new outputs fast.
      bool ok = written && std::fflush(stream) == 0 &&
                (!output.replaces_existing || sync_to_disk(stream));
      ok = std::fclose(stream) == 0 && ok;
      ok = ok && put_in_place(output);
      if (!ok) remove_temp_file(output.temp_path);
      forget_slot_file(output.slot);
      return ok ? 1 : 0;
    }
    case OutputMode::in_place:
      output.stream = stream;
      return finish_in_place(output, written);
    case OutputMode::direct_file: {
      // No cut text may survive under any name: the file is emptied
      // through the stream before it is removed, so that a link to it, or
      // a directory that refuses the removal, still shows no half file.
      if (!written) empty_stream(stream);
      const bool closed = std::fclose(stream) == 0;
      if (written && closed) {
        forget_slot_file(output.slot);
        return 1;
      }
      if (written) {
        // Closing failed after every write had been taken: what reached
        // the disk is unknown, so the file is emptied by name.
        std::FILE* again = open_file(output.target_path, "wb");
        if (again != nullptr) std::fclose(again);
      }
      remove_plain_file(output.target_path);
      forget_slot_file(output.slot);
      return 0;
    }
    case OutputMode::inherited:
    case OutputMode::direct_other:
      break;
  }
  const bool closed = std::fclose(stream) == 0;
  return written && closed ? 1 : 0;
}

}  // namespace

int32_t finish_output_file(OutputFile& output, int32_t written) {
  const int32_t finished = finish_stream(output, written);
  unwatch_interrupts();
  release_slot(output.slot);
  output.slot = -1;
  return finished;
}
