// Generated programs compiled and run by our compiler and machine and by javac and
// java: every program's int and text must come out the same. All programs go
// through one javac and one java run, which is what keeps the test short.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "script/script_run_fixture.h"
#include "script/test_program_writer.h"

using namespace script;
using script::test::ProgramWriter;
using script::test::RunTest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kPrograms = 100;
#else
constexpr uint32_t kPrograms = 300;
#endif
constexpr uint32_t kFirstSeed = 1;

bool haveJava() { return std::system("javac -version >/dev/null 2>&1 && java -version >/dev/null 2>&1") == 0; }

std::string utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
  return out;
}

// "seed int text" lines of the Java run, by seed.
std::map<uint32_t, std::string> runJava(const std::string& mainSource) {
  std::map<uint32_t, std::string> results;
  std::FILE* f = std::fopen("Main.java", "w");
  std::fputs(mainSource.c_str(), f);
  std::fclose(f);
  if (std::system("javac -J-XX:TieredStopAtLevel=1 -J-XX:+UseSerialGC -nowarn -d jout Main.java g/*.java >javac.txt 2>&1") != 0) return results;
  std::FILE* p = popen("java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -cp jout Main", "r");
  if (!p) return results;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t space = text.find(' ');
    if (space != std::string::npos) results[uint32_t(std::stoul(text.substr(0, space)))] = text.substr(space + 1);
  }
  pclose(p);
  return results;
}

}  // namespace

// The machine runs the repository's core library, so that the programs reach the
// machine's own String natives.
class Conformance : public RunTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::filesystem::remove_all("java");
    std::filesystem::create_directories("java/lang");
    std::filesystem::copy(std::filesystem::path(CRVN_SAMPLE_DIR) / "java/lang", "java/lang");
    vm->init();
  }
};

TEST_F(Conformance, GeneratedProgramsAgreeWithJava) {
  if (!haveJava()) GTEST_SKIP() << "no Java runtime installed";
  std::map<uint32_t, std::string> sources;
  std::string main = "public class Main {\n  public static void main(String[] args) {\n";
  for (uint32_t seed = kFirstSeed; seed < kFirstSeed + kPrograms; ++seed) {
    ProgramWriter w(seed);
    std::string name = w.className();
    sources[seed] = w.source();
    writeFile("g/" + name + ".java", sources[seed]);
    main += "    System.out.println(\"" + std::to_string(seed) + " \" + g." + name + ".compute() + \" \" + g." + name +
            ".text());\n";
  }
  main += "  }\n}\n";
  std::map<uint32_t, std::string> java = runJava(main);
  ASSERT_EQ(java.size(), size_t(kPrograms)) << readFile("javac.txt");

  int disagreements = 0;
  for (auto& [seed, source] : sources) {
    std::string ours;
    try {
      Class* c = vm->findClass(("g.G" + std::to_string(seed)).c_str());
      if (!c) {
        ours = "(not loaded)";
      } else {
        c->init();
        ours = std::to_string(int32_t(call(c, "compute", "()I"))) + " " +
               utf8(text(call(c, "text", "()Ljava.lang.String;")));
      }
    } catch (const crvn::test::FatalError& e) {
      ours = "(fatal) " + e.text;
    }
    if (ours != java[seed] && ++disagreements <= 3)
      ADD_FAILURE() << "seed " << seed << ": ours \"" << ours << "\", java \"" << java[seed] << "\"\n" << source;
  }
  EXPECT_EQ(disagreements, 0);
}
