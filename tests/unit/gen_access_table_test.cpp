/*
 * Runs the built access-table generator as a child process and checks its exit status, its
 * combined stdout and stderr, and the C++ source it emits. Each run writes a capability JSON into
 * a temporary folder, passes every manifest in the source tree's permission folder along with it,
 * and deletes the folder afterwards. capability_with builds the one capability shape most cases
 * vary, with a single extra permission reference after core:default.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// status holds the value pclose returned, or -1 when popen could not start the command, so only 0
// means the generator exited cleanly.
struct GenRun {
  int status;
  std::string output;     // what the generator printed
  std::string generated;  // the emitted source
};

// Runs the build's generator on a capability text against the real permission sets.
GenRun generate(const std::string& capability, const std::string& extra_manifest = "") {
  // The process id keeps separate test processes out of each other's folders; calls within one
  // process reuse the folder and remove it at the end.
  const fs::path dir =
      fs::temp_directory_path() / ("gen_access_table_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "capability") << capability;
  // TRACEL_BINARY_DIR and TRACEL_SOURCE_DIR must be supplied as preprocessor definitions, because
  // nothing here declares them.
  std::string command = std::string(TRACEL_BINARY_DIR) + "/tools/gen_access_table --out " +
                        (dir / "out.cpp").string() + " --capability " +
                        (dir / "capability").string();
  // Every file in the permissions folder is passed, so references resolve against the real sets;
  // the directory iteration order is unspecified.
  for (const auto& entry :
       fs::directory_iterator(fs::path(TRACEL_SOURCE_DIR) / "corlith/access/permissions")) {
    command += " " + entry.path().string();
  }
  // The extra manifest goes after the real ones and is treated as one more permission set.
  if (!extra_manifest.empty()) {
    std::ofstream(dir / "extra.json") << extra_manifest;
    command += " " + (dir / "extra.json").string();
  }
  GenRun run{0, "", ""};
  // Redirecting stderr into the pipe puts the generator's error messages into output, where the
  // tests search for the offending name.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buf[512];
  while (pipe && std::fgets(buf, sizeof buf, pipe)) run.output += buf;
  run.status = pipe ? ::pclose(pipe) : -1;
  std::ifstream generated(dir / "out.cpp");
  // If the generator failed before writing out.cpp, the stream fails to open and generated stays
  // empty.
  run.generated.assign(std::istreambuf_iterator<char>(generated), {});
  fs::remove_all(dir);
  return run;
}

// The reference is pasted in without escaping, so a reference containing a quote or backslash
// would produce invalid JSON.
std::string capability_with(const std::string& reference) {
  return R"({"windows": ["main"], "local": true, "permissions": ["core:default", ")" + reference +
         R"("]})";
}

TEST(GenAccessTable, AcceptsAValidCapability) {
  const GenRun run = generate(capability_with("fs:allow-read-file"));
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST(GenAccessTable, DenyingReferencesFillTheRefusedMap) {
  const GenRun run = generate(capability_with("fs:deny-write-file"));
  ASSERT_EQ(run.status, 0) << run.output;
  // Cuts the text from the refused-map initializer up to its closing "}};", so the searches below
  // look only inside that table.
  const std::size_t refused = run.generated.find("kRefused{{");
  ASSERT_NE(refused, std::string::npos);
  const std::string rows =
      run.generated.substr(refused, run.generated.find("}};", refused) - refused);
  // Only the one command it denies, once per origin (local only here).
  EXPECT_NE(rows.find(R"({"plugin:fs|write_file", 0, 0})"), std::string::npos) << rows;
  // A deny reference must add only the command it names, and no other command from the same set.
  EXPECT_EQ(rows.find("plugin:fs|open"), std::string::npos) << rows;
}

TEST(GenAccessTable, ReferenceThatNamesNothingFailsTheBuild) {
  // The list covers an unknown name in a known set, an unknown set, both of those under a two-part
  // core key, and a reference with no key prefix.
  const char* const references[] = {"fs:allow-read-everything", "nosuch:default",
                                    "core:window:allow-fly", "core:nosuch:default", "unqualified"};
  for (const char* reference : references) {
    const GenRun run = generate(capability_with(reference));
    EXPECT_NE(run.status, 0) << reference;
    // A failure is not enough: the message must also name the reference that caused it.
    EXPECT_NE(run.output.find(reference), std::string::npos) << reference << ": " << run.output;
  }
}

TEST(GenAccessTable, SetMemberThatNamesNothingFailsTheBuild) {
  // The default set lists allow-stop, but the manifest declares only the command go, so the
  // generator must reject it and report the qualified name.
  const GenRun run = generate(
      capability_with("fs:allow-read-file"),
      R"({"key": "extra", "commands": ["go"], "default_set": ["allow-go", "allow-stop"]})");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("extra:allow-stop"), std::string::npos) << run.output;
}

TEST(GenAccessTable, UnknownFieldsAreRejected) {
  // The field name is misspelled on purpose; the generator must refuse it and name it instead of
  // silently ignoring it.
  const GenRun run = generate(R"({"windows": ["main"], "local": true, "permisions": []})");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("permisions"), std::string::npos) << run.output;
}

}  // namespace
