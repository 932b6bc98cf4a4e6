/*
 * Checks the basic handle natives on a ResourceRef class assembled by hand: making and deleting a
 * handle, setting it by id and asking for type and id. Calls go through the machine by name and
 * descriptor, so the binding table is tested along with the functions. The captured messages
 * separate failures that stay quiet from those that are reported.
 */
#include <gtest/gtest.h>

#include "platform/file.h"
#include "resources/resource_engine.h"
#include "script/natives/engine_packages.h"
#include "script/script_run_fixture.h"

namespace script::test {
namespace {

class ResourceNativesTest : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    RLInitFileTables();
    engine.init();
    ClassAssembler ref("java.util.resource.ResourceRef");
    ref.field(0, "nativeRef", "I");
    // Declares just the natives these tests call; the table registered below has many more rows.
    for (const char* name : {"newNative", "deleteNative"}) ref.native(0, name, "()V");
    ref.native(0, "set", "(I)V");
    for (const char* name : {"type", "id"}) ref.native(0, name, "()I");
    install(ref);
    vm_register_resource(*vm);
    cls = vm->findClass("java.util.resource.ResourceRef");
    ASSERT_NE(cls, nullptr);
    vm->nonFatalErrors = 1;
  }
  void TearDown() override {
    // Handles are deleted while the engine still runs, since they may point at its nodes. One that
    // a test already deleted does no harm, as a second deleteNative finds nothing.
    for (Ref self : handles) on(self, "deleteNative", "()V");
    engine.shutdown();
    RLCloseFiles();
    RunTest::TearDown();
  }
  uint32_t on(Ref self, const char* name, const char* descriptor, std::vector<uint32_t> args = {}) {
    // The receiver goes first because the natives read it as their first argument.
    args.insert(args.begin(), self);
    return call(cls, name, descriptor, args, kCallVirtual);
  }
  Ref handle() {
    Ref self = cls->newInstance();
    on(self, "newNative", "()V");
    handles.push_back(self);
    return self;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages) out.push_back(m.text);
    return out;
  }

  res::ResourceEngine engine;
  std::vector<Ref> handles;  // freed at the end, as the script's finalizer would
  Class* cls = nullptr;
  crvn::test::MessageCapture capture;
};

TEST_F(ResourceNativesTest, HandlePointsAtANodeAndAnswersItsTypeAndId) {
  res::ResourceNode* root = engine.root();
  Ref self = handle();
  EXPECT_NE(vm_get_native_ptr(self, vm_native_slot), 0u);
  on(self, "set", "(I)V", {root->id()});
  EXPECT_EQ(on(self, "type", "()I"), root->type());
  EXPECT_EQ(on(self, "id", "()I"), root->id());
  on(self, "set", "(I)V", {0});
  EXPECT_EQ(on(self, "id", "()I"), 0u);
  EXPECT_EQ(on(self, "type", "()I"), 0u);
  EXPECT_TRUE(texts().empty());
}

TEST_F(ResourceNativesTest, DeletedHandleAnswersZeroWithoutReport) {
  Ref self = handle();
  on(self, "set", "(I)V", {engine.root()->id()});
  on(self, "deleteNative", "()V");
  EXPECT_EQ(vm_get_native_ptr(self, vm_native_slot), 0u);
  EXPECT_EQ(on(self, "type", "()I"), 0u);
  EXPECT_EQ(on(self, "id", "()I"), 0u);
  on(self, "deleteNative", "()V");
  on(self, "set", "(I)V", {engine.root()->id()});
  EXPECT_TRUE(texts().empty());
}

TEST_F(ResourceNativesTest, MissingIdIsReportedWithThePackNameAsText) {
  engine.findPack("system.rpk");
  // Index 1 puts this pack in the upper half of the id, so 0x00010063 means entry 0x63 of it. The
  // name holds format characters, which must come out as plain text.
  ASSERT_EQ(engine.findPack("%s%n.rpk"), 1u);
  Ref self = handle();
  on(self, "set", "(I)V", {0x00010063});
  EXPECT_EQ(on(self, "id", "()I"), 0u);
  // Upper half 0xC8 is pack 200, which does not exist, so the message must have no name in
  // parentheses.
  on(self, "set", "(I)V", {0x00C80001});
  std::vector<std::string> reports = texts();
  const char* expected = "invalid resID: 0x00010063 (%s%n.rpk)";
  ASSERT_GE(reports.size(), 2u);
  EXPECT_NE(reports[reports.size() - 2].find(expected), std::string::npos) << reports[reports.size() - 2];
  EXPECT_NE(reports.back().find("invalid resID: 0x00C80001"), std::string::npos) << reports.back();
  EXPECT_EQ(reports.back().find("0x00C80001 ("), std::string::npos);
}

TEST_F(ResourceNativesTest, BoxOfAnotherKindGivesZeroAndTheMachineReport) {
  int block = 0;
  Ref self = cls->newInstance();
  vm->setNative(self, kNativeMemBuffer, &block);
  EXPECT_EQ(on(self, "type", "()I"), 0u);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_NE(texts()[0].find("native object of java.util.resource.ResourceRef is not of the kind asked for"),
            std::string::npos);
  // The slot is emptied before block goes out of scope. This object is not in handles, so TearDown
  // leaves it alone.
  vm->setNative(self, kNativeMemBuffer, nullptr);
}

}  // namespace
}  // namespace script::test
