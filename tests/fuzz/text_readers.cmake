# Fuzzing pnkit: its readers of the two text formats (phase-noise file and
# CSV table) and the rule that tells the kinds apart, then its subcommands
# run in the process on the same input (pnkit_outputs.cc) with every output
# checked; included from CMakeLists.txt, after the converter's targets.
#
#   make_text_reader_seeds      writes phase-noise files converted in
#                               process, cut copies of one, hand-made files
#                               and CSV tables, some with options for the
#                               subcommands, into text_reader_seeds/ at
#                               build time
#   fuzz_text_readers_replay    the entry point over files, with the plain
#                               main of replay_main.cc; ctest runs it over the
#                               seeds, over the converter's seeds (the
#                               result-file path) and over
#                               text_reader_findings/
#   fuzz_text_readers           the libFuzzer target (PNXFER_FUZZ with clang)
#
# The outputs are parsed with expat (XML) and nlohmann-json.
if(NOT TARGET pnkit_cli)
  return()
endif()
find_package(EXPAT)
if(NOT EXPAT_FOUND)
  message(WARNING "expat not found: pnkit's fuzz target is not built (tools/install_deps.sh test installs it)")
  return()
endif()

add_executable(make_text_reader_seeds make_text_reader_seeds.cc)
target_link_libraries(make_text_reader_seeds PRIVATE pnxfer_core res_fixture)

set(PNKIT_TEXT_READER_SEEDS_DIR ${CMAKE_CURRENT_BINARY_DIR}/text_reader_seeds)
pnxfer_seed_corpus(fuzz_text_reader_seeds make_text_reader_seeds ${PNKIT_TEXT_READER_SEEDS_DIR}
                   "Writing the text readers' fuzz seed corpus")

add_executable(fuzz_text_readers_replay replay_main.cc fuzz_text_readers.cc pnkit_outputs.cc)
target_link_libraries(fuzz_text_readers_replay PRIVATE pnkit_cli EXPAT::EXPAT)

if(PNXFER_BUILD_TESTS)
  add_test(NAME FuzzReplay.TextReaderSeeds
           COMMAND fuzz_text_readers_replay ${PNKIT_TEXT_READER_SEEDS_DIR})
  # The result-file path over the converter's seeds: result files of every
  # shape, damaged ones included.
  add_test(NAME FuzzReplay.TextReadersOverResultSeeds
           COMMAND fuzz_text_readers_replay ${PNXFER_SEED_CORPUS_DIR})
  add_test(NAME FuzzReplay.TextReaderFindings
           COMMAND fuzz_text_readers_replay ${CMAKE_CURRENT_SOURCE_DIR}/text_reader_findings)
endif()

if(PNXFER_FUZZ)
  add_executable(fuzz_text_readers fuzz_text_readers.cc pnkit_outputs.cc)
  target_link_libraries(fuzz_text_readers PRIVATE pnkit_cli EXPAT::EXPAT)
  target_link_options(fuzz_text_readers PRIVATE -fsanitize=fuzzer)
endif()
