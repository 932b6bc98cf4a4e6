/*
 * Exercises name lookup, linking, overload choice, locale texts and damaged input on a machine
 * that the fixture has initialised. ClassAssembler builds small classes, install writes them as
 * class files, findClass or loadClass brings them in, and init, called directly or through a
 * member lookup, links them. Failures are compared as texts: those from vmFatal start with "!",
 * those from error with "Runtime error". Where a test needs error to return to its caller, it sets
 * nonFatalErrors first.
 */
#include "script/accessors.h"
#include "script/class_source.h"
#include "script/script_test_fixture.h"

using namespace script;
using script::test::ClassAssembler;
using script::test::MachineTest;
using crvn::test::FatalError;
using crvn::test::fatalText;
using crvn::test::MessageCapture;

namespace {

// Two distinct functions, so that comparing pointers shows which registration was bound.
uint32_t nativeOne(CallInfo*) { return 1; }
uint32_t nativeTwo(CallInfo*) { return 2; }

}  // namespace

class Loading : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    vm->init();
  }
};

TEST_F(Loading, NamesWithAndWithoutTheDescriptorForm) {
  Class* s = vm->findClass("java.lang.String");
  ASSERT_NE(s, nullptr);
  // Both spellings must lead to the same object, not merely to an equal class.
  EXPECT_EQ(vm->findClass("Ljava.lang.String;"), s);
  EXPECT_EQ(vm->getLoadedClass("Ljava.lang.String;"), s);
  EXPECT_STREQ(s->typeText(), "Ljava.lang.String;");
  EXPECT_EQ(vm->stringClass, s);
  EXPECT_NE(vm->threadClass, nullptr);
  EXPECT_EQ(vm->getLoadedClass("p.Nothing"), nullptr);
  // The quiet lookup returns null; the loud one below takes the runtime-error path because no
  // compilation is under way.
  EXPECT_EQ(vm->findClass("p.Nothing", true), nullptr);
  EXPECT_EQ(fatalText([&] { vm->findClass("p.Nothing"); }), "Runtime error\nClass not found: p.Nothing");
  // A line of zero or more makes findClass treat the miss as a compile error, which adds file and
  // line to the text.
  vm->compileLine = 12;
  vm->compileFile = "./p/A.java";
  EXPECT_EQ(fatalText([&] { vm->findClass("p.Nothing"); }),
            "!Class not found: p.Nothing in file \"./p/A.java\" at line 12");
}

TEST_F(Loading, ArrayClassesAreMadeOnce) {
  Class* a = vm->getArrayClass("[Ljava.lang.String;");
  // The name keeps the plain element and the type text the framed one; the lookups that follow
  // must arrive at this object from either spelling.
  EXPECT_EQ(a->name(), "[java.lang.String");
  EXPECT_STREQ(a->typeText(), "[Ljava.lang.String;");
  EXPECT_EQ(vm->getArrayClass("[java.lang.String"), a);
  EXPECT_EQ(vm->findClass("[Ljava.lang.String;"), a);
  Class* ii = vm->getArrayClass("[[I");
  EXPECT_STREQ(ii->typeText(), "[[I");
  ii->init();
  EXPECT_EQ(ii->slotCount, 2);
  // The superclass comes from the descriptor that getArrayClass makes up, as does the "length"
  // field below.
  EXPECT_EQ(ii->superClass, vm->findClass("java.lang.Object"));
  EXPECT_EQ(ii->findField("length")->flags, 0x11u);
  // Outside a compilation the position prints its resting values, an empty file name and line -1.
  EXPECT_EQ(fatalText([&] { vm->getArrayClass("I"); }), "!JVM::getArrayClass(I): invalid argument in file \"\" at line -1");
}

TEST_F(Loading, AnOuterClassAndItsInnerClasses) {
  ClassAssembler outer("p.Outer"), one("p.Outer$1"), two("p.Outer$2");
  // One file holds all three classes, with the outer one first; addClass derives the outer links
  // from that order.
  install(outer, {&one, &two});
  Class* o = vm->findClass("p.Outer");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->outerClass, nullptr);
  EXPECT_EQ(vm->getLoadedClass("p.Outer$1")->outerClass, o);
  EXPECT_EQ(vm->getLoadedClass("p.Outer$2")->outerClass, o);
  // A damaged file loads nothing.
  writeFile("p/Bad.class", std::string("TUFA\4\0\0\0\x1e\x45\1\0CONS", 16));
  MessageCapture capture;
  // Without compiling, a damaged file and a missing one both give null.
  EXPECT_EQ(vm->loadClass("./p", "Bad", false), nullptr);
  EXPECT_EQ(vm->loadClass("./p", "Missing", false), nullptr);
  // With compiling, the missing source is fatal inside compileSource, before the class file is
  // tried.
  EXPECT_EQ(fatalText([&] { vm->loadClass("./p", "Missing", true); }),
            "!JVM::compileSource: recompilation needed of \"./p/Missing.java\" but source not exists");
}

TEST_F(Loading, OverridingKeepsTheIndexAndTablesFollowTheChain) {
  ClassAssembler base("p.B");
  base.method(0, "f", "()I").op(Op::INT_LITERAL, 1).op(Op::RETURN);
  base.method(0, "g", "(I[[IF)V").op(Op::RETURN);
  base.method(kFlagStatic, "s", "()V").op(Op::RETURN);
  install(base);
  ClassAssembler sub("p.S", "p.B");
  sub.method(0, "f", "()I").op(Op::INT_LITERAL, 2).op(Op::RETURN);
  sub.method(0, "h", "()V").op(Op::RETURN);
  install(sub);
  Class* b = vm->findClass("p.B");
  Class* s = vm->findClass("p.S");
  // An index taken from the base class must select the override when used on the subclass: same
  // number, different declaring class.
  int32_t f = b->getMethodIndex("f", "()I");
  EXPECT_EQ(s->getMethodIndex("f", "()I"), f);
  EXPECT_EQ(s->getMethodByIndex(f)->declaring, s);
  EXPECT_EQ(b->getMethodByIndex(f)->declaring, b);
  // The static is declared in p.B and found through p.S, and its index carries the static bit.
  int32_t st = s->getMethodIndex("s", "()V");
  EXPECT_TRUE(st & kStaticMethodBit);
  EXPECT_EQ(s->getMethodByIndex(st)->declaring, b);
  EXPECT_EQ(s->getMethodIndex("h", "()V"), 4);  // after <init>, finalize, f, g of the chain
  Method* g = s->getMethodByIndex(b->getMethodIndex("g", "(I[[IF)V"));
  EXPECT_EQ(g->argCount, 3u);
  EXPECT_STREQ(g->returnType, "V");
  // This lookup compares the whole descriptor, return type included, whereas the overload choice
  // in getMethod looks at parameters alone.
  EXPECT_EQ(s->getMethodIndex("f", "()F"), -1);
  EXPECT_EQ(fatalText([&] { s->getMethodByIndex(99); }), "Runtime error\ninvalid method index 99 (Lp.S;) ");
  // Index 0 is the constructor, whose descriptor "()" ends at the parenthesis and so has no return
  // type to point to.
  EXPECT_EQ(vm->findClass("java.lang.Object")->getMethodByIndex(0)->returnType, nullptr);
  // The finalize that comes down from the chain takes up an index but does not count as a
  // finalizer for p.S.
  EXPECT_TRUE(s->noFinalizer);
}

TEST_F(Loading, NativesBindAtFirstInitialisation) {
  ClassAssembler n("p.N");
  n.native(kFlagStatic, "f", "(I)I").native(0, "g", "()V");
  install(n);
  ClassAssembler late("p.Late");
  late.native(0, "h", "()V");
  install(late);
  // The same method is registered twice on purpose; the check below expects the first registration
  // to hold.
  vm->registerNative("p.N", "f", "(I)I", nativeOne);
  vm->registerNative("p.N", "f", "(I)I", nativeTwo);
  vm->registerNative("p.N", "g", "()V", nativeOne);
  Class* c = vm->findClass("p.N");
  EXPECT_EQ(c->flags, 0u);  // loading links nothing
  // Asking for a method index is what links the class, so the natives are bound by the time f is
  // read.
  Method* f = c->getMethodByIndex(c->getMethodIndex("f", "(I)I"));
  EXPECT_EQ(f->native, nativeOne);
  Class* l = vm->findClass("p.Late");
  // Loading p.Late succeeded; a missing native shows up only when the class is linked.
  EXPECT_EQ(fatalText([&] { l->init(); }), "!Class::init: native implementation missing for p.Late.h()V");
  ClassAssembler wrong("p.W");
  wrong.native(0, "h", "(I)I");
  install(wrong);
  // The registration differs from the declaration in its return type only, and that is enough for
  // it not to match.
  vm->registerNative("p.W", "h", "(I)V", nativeOne);
  Class* w = vm->findClass("p.W");
  EXPECT_EQ(fatalText([&] { w->init(); }), "!Class::init: native implementation missing for p.W.h(I)I");
  ClassAssembler later("p.Later");
  later.native(0, "h", "()V");
  install(later);
  Class* k = vm->findClass("p.Later");
  // Registered after the class was loaded but before it is linked, which is still in time.
  vm->registerNative("p.Later", "h", "()V", nativeTwo);
  k->init();
  EXPECT_EQ(k->getMethodByIndex(k->getMethodIndex("h", "()V"))->native, nativeTwo);
}

TEST_F(Loading, UnregisteredNativesTakeTheStandInWhenThereIsOne) {
  ClassAssembler n("p.U");
  n.native(kFlagStatic, "f", "(I)I").native(0, "g", "()V");
  install(n);
  vm->registerNative("p.U", "g", "()V", nativeOne);
  // Serves native methods that have no registration, so init does not stop at f as it did for
  // p.Late in the test above.
  vm->unregisteredNative = nativeTwo;
  Class* c = vm->findClass("p.U");
  c->init();
  EXPECT_EQ(c->getMethodByIndex(c->getMethodIndex("f", "(I)I"))->native, nativeTwo);
  EXPECT_EQ(c->getMethodByIndex(c->getMethodIndex("g", "()V"))->native, nativeOne) << "a registration still wins";
}

TEST_F(Loading, InterfacesAndInheritance) {
  ClassAssembler i("p.I", "java.lang.Object", 1);
  i.method(0, "run", "()V");
  install(i);
  ClassAssembler j("p.J", "java.lang.Object", 1);
  // p.J declares nothing itself and extends p.I, which later gives an empty interface table and a
  // distance of one step.
  j.implement("p.I");
  install(j);
  ClassAssembler a("p.A");
  a.implement("p.J").implement("p.I").method(0, "run", "()V").op(Op::RETURN);
  install(a);
  ClassAssembler b("p.B2", "p.A");
  install(b);
  ClassAssembler bad("p.Bad");
  bad.implement("p.I");
  install(bad);
  ClassAssembler notI("p.NotI");
  notI.implement("p.A");
  install(notI);
  Class* ci = vm->findClass("p.I");
  Class* cj = vm->findClass("p.J");
  Class* ca = vm->findClass("p.A");
  Class* cb = vm->findClass("p.B2");
  // p.B2 lists no interface, so what it has after linking comes from p.A, in the order listed
  // there.
  cb->init();
  // The interfaces of the superclass, each with its table (J declares no method).
  EXPECT_EQ(cb->interfaces, (std::vector<Class*>{cj, ci}));
  ASSERT_EQ(cb->interfaceTables.size(), 2u);
  EXPECT_TRUE(cb->interfaceTables[0].instanceList.empty());
  // The table maps the interface's method to an index in the class, here that of p.A.run, which
  // p.B2 inherits.
  EXPECT_EQ(cb->interfaceTables[1].instanceList, std::vector<int32_t>{ca->getMethodIndex("run", "()V")});
  Class* object = vm->findClass("java.lang.Object");
  EXPECT_EQ(cb->isInheritedFrom(object), object);
  EXPECT_EQ(cb->isInheritedFrom(ca), ca);
  EXPECT_EQ(ca->isInheritedFrom(cb), nullptr);
  // Asked about a class, the call returns that ancestor; asked about an interface, an implementing
  // class returns itself, while an extending interface returns the one asked for.
  EXPECT_EQ(cb->isInheritedFrom(ci), cb);
  EXPECT_EQ(cj->isInheritedFrom(ci), ci);
  EXPECT_EQ(ci->isInheritedFrom(cj), nullptr);
  EXPECT_EQ(ca->isInheritedFrom(nullptr), nullptr);
  // Whether an interface inherits from a class is a misuse and fatal, unlike the plain null for
  // unrelated classes.
  EXPECT_EQ(fatalText([&] { ci->isInheritedFrom(ca); }), "!Class::isInheritedFrom: class/interface mismatch error");
  EXPECT_EQ(fatalText([&] { vm->implementsInterface(ci->descriptor(), ci->descriptor()); }),
            "!CCD::implements: class/interface mismatch error");
  // Linking leaves the missing method to a subclass (the class may be abstract); a
  // call that reaches it is the runtime error.
  Class* cbad = vm->findClass("p.Bad");
  cbad->init();
  // The slot for run is kept and marked -1, so that the failure can be raised at the call.
  EXPECT_EQ(cbad->interfaceTables.back().instanceList, std::vector<int32_t>{-1});
  std::string missing = fatalText([&] { cbad->interfaceMethodIndex(ci, ci->getMethodIndex("run", "()V")); });
  EXPECT_NE(missing.find("Unimplemented interface method in class Lp.Bad;: Lp.I;run()V"), std::string::npos) << missing;
  // Listing a class where an interface belongs is found when p.NotI is linked.
  EXPECT_EQ(fatalText([&] { vm->findClass("p.NotI")->init(); }),
            "!Class::Class: Interface Lp.NotI; extends Class Lp.A;");
  // Classes are measured up the superclass chain only: p.B2, p.A, Object is two steps, so 102. The
  // interfaces on the way do not lengthen it.
  EXPECT_EQ(vm->classDistance(cb->descriptor(), object->descriptor()), 102);
  EXPECT_EQ(vm->classDistance(cb->descriptor(), cb->descriptor()), 0);
  EXPECT_EQ(vm->classDistance(ca->descriptor(), cb->descriptor()), -1);
  EXPECT_EQ(vm->classDistance(cj->descriptor(), ci->descriptor()), 101);
  // Class against interface differs in kind and gives -1 even though p.A implements p.I.
  EXPECT_EQ(vm->classDistance(ca->descriptor(), ci->descriptor()), -1);
  Class* arrB = vm->getArrayClass("[p.B2");
  Class* arrA = vm->getArrayClass("[p.A");
  // One bracket is taken off each side and p.B2 to p.A is one step, so 101.
  EXPECT_EQ(vm->classDistance(arrB->descriptor(), arrA->descriptor()), 101);
  // Primitive elements do not convert inside arrays, although an int argument may become a float.
  EXPECT_EQ(vm->classDistance(vm->getArrayClass("[I")->descriptor(), vm->getArrayClass("[F")->descriptor()), -1);
  EXPECT_EQ(vm->classDistance(vm->getArrayClass("[I")->descriptor(), object->descriptor()), 101);
}

TEST_F(Loading, OverloadScoring) {
  ClassAssembler k("p.O");
  // The float form is declared first, so an exact match for an int has to win by score and not by
  // position.
  k.method(kFlagStatic, "f", "(F)V").op(Op::RETURN);
  k.method(kFlagStatic, "f", "(I)V").op(Op::RETURN);
  k.method(kFlagStatic, "g", "(F)V").op(Op::RETURN);
  k.method(kFlagStatic, "h", "(F)V").op(Op::RETURN);
  k.method(kFlagStatic, "h", "(Ljava.lang.String;)V").op(Op::RETURN);
  k.method(kFlagStatic, "t", "(Ljava.lang.Object;)V").op(Op::RETURN);
  k.method(kFlagStatic, "t", "(Ljava.lang.String;)V").op(Op::RETURN);
  k.method(kFlagStatic, "u", "(IF)V").op(Op::RETURN);
  k.method(kFlagStatic, "u", "(FI)V").op(Op::RETURN);
  install(k);
  ClassAssembler sub("p.O2", "p.O");
  sub.method(kFlagStatic, "v", "(Ljava.lang.String;)V").op(Op::RETURN);
  install(sub);
  ClassAssembler sub2("p.O3", "p.O2");
  sub2.method(kFlagStatic, "v", "(Ljava.lang.Object;)V").op(Op::RETURN);
  install(sub2);
  const CCD& o = vm->findClass("p.O")->descriptor();
  // Shows both the class that the method was found in and its descriptor, so a choice from the
  // wrong class cannot pass unnoticed.
  auto pick = [&](const CCD& c, const char* name, const char* want) -> std::string {
    const CCD* where = nullptr;
    const MethodRecord* m = vm->getMethod(c, name, want, &where);
    return m ? where->name + ":" + where->text(m->descriptor) : "none";
  };
  EXPECT_EQ(pick(o, "f", "(I)V"), "p.O:(I)V");
  EXPECT_EQ(pick(o, "f", "(F)V"), "p.O:(F)V");
  EXPECT_EQ(pick(o, "g", "(I)V"), "p.O:(F)V");
  // Int to float costs 101 and int to String 100, so the String form wins.
  EXPECT_EQ(pick(o, "h", "(I)V"), "p.O:(Ljava.lang.String;)V");
  EXPECT_EQ(pick(o, "t", "(Ljava.lang.String;)V"), "p.O:(Ljava.lang.String;)V");
  // A Thread is no String, which rules that form out and leaves Object.
  EXPECT_EQ(pick(o, "t", "(Ljava.lang.Thread;)V"), "p.O:(Ljava.lang.Object;)V");
  EXPECT_EQ(pick(o, "f", "(II)V"), "none");
  EXPECT_EQ(pick(o, "nothing", "()V"), "none");
  // The exact match in the farther class p.O2 beats the conversion to Object that p.O3 offers.
  EXPECT_EQ(pick(vm->findClass("p.O3")->descriptor(), "v", "(Ljava.lang.String;)V"), "p.O2:(Ljava.lang.String;)V");
  // Here both forms score 100. The one in p.O3, nearer to the start, is kept, and a tie with
  // another class is not an error.
  EXPECT_EQ(pick(vm->findClass("p.O3")->descriptor(), "v", "(L;)V"), "p.O3:(Ljava.lang.Object;)V");
  // The same tie within one class has nothing to decide it and is fatal.
  EXPECT_EQ(fatalText([&] { pick(o, "t", "(L;)V"); }),
            "!Class::getMethod: more matching methods found in file \"\" at line -1");
  // Each form needs one int turned into a float, 0 + 101 against 101 + 0.
  EXPECT_EQ(fatalText([&] { pick(o, "u", "(II)V"); }),
            "!Class::getMethod: more matching methods found in file \"\" at line -1");
}

TEST_F(Loading, StaticsInitialiseOnceAndMembersResolve) {
  ClassAssembler k("p.St");
  // Static and instance fields are numbered separately: a and b take static slots 0 and 1, x takes
  // instance slot 0.
  k.field(kFlagStatic, "a", "I").field(kFlagStatic, "b", "F").field(0, "x", "I");
  k.staticInit().op(Op::RETURN);
  uint32_t fieldRef = k.member("p.St", "b", "F");
  uint32_t instRef = k.member("p.St", "x", "I");
  uint32_t methodRef = k.member("p.St", "<init>", "()");
  uint32_t goneRef = k.member("p.St", "gone", "I");
  install(k);
  int runs = 0;
  // Counts the runs of the initialiser, and checks that the static slots exist before it starts,
  // since it writes to them.
  vm->staticInitHook = [&](Class& c) {
    ++runs;
    EXPECT_EQ(c.staticSlots.size(), 2u);
    c.staticSlots[1] = 5;
  };
  Class* c = vm->findClass("p.St");
  // Reading the slot is the first use and sets off the initialisation, so the 5 written by the
  // hook is already there.
  EXPECT_EQ(*c->getStaticSlot(1), 5u);
  // Only slots 0 and 1 exist; a slot past the end gives null.
  EXPECT_EQ(c->getStaticSlot(2), nullptr);
  c->init();
  // The explicit init above found the statics ready and did not run the initialiser again.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(c->flags, kClassLinked | kClassStaticsReady | kClassMethodsBuilt);
  // The static field in slot 1 carries the static bit; the two results below are a plain instance
  // slot and a method index.
  EXPECT_EQ(vm->resolveMember(c->pool(), fieldRef), 1 | kStaticMethodBit);
  EXPECT_EQ(vm->resolveMember(c->pool(), instRef), 0);
  EXPECT_EQ(vm->resolveMember(c->pool(), methodRef), 0);
  EXPECT_EQ(fatalText([&] { vm->resolveMember(c->pool(), goneRef); }),
            "Runtime error\nReferenced field 'gone' no longer exists in class 'p.St'. Recompile all classes if possible!");
  // A class without an initialiser still gets zero-filled statics.
  ClassAssembler plain("p.Plain");
  plain.field(kFlagStatic, "z", "I");
  install(plain);
  EXPECT_EQ(*vm->findClass("p.Plain")->getStaticField("z"), 0u);
  // p.Plain has no initialiser, so the hook was not called for it.
  EXPECT_EQ(runs, 1);
}

TEST_F(Loading, UnsoundCodeIsNotRun) {
  ClassAssembler k("p.Code");
  k.method(0, "bad", "()V").op(Op::INT_LITERAL, 1);  // falls off the end
  k.method(0, "good", "()V").op(Op::RETURN);
  install(k);
  MessageCapture capture;
  Class* c = vm->findClass("p.Code");
  c->init();
  // The rejected method keeps its index but has no code, and the class with its other methods
  // still links.
  EXPECT_EQ(c->getMethodByIndex(c->getMethodIndex("bad", "()V"))->code, nullptr);
  EXPECT_NE(c->getMethodByIndex(c->getMethodIndex("good", "()V"))->code, nullptr);
  EXPECT_TRUE(capture.has("Class::init: p.Code.bad()V not run: code runs off the end of the block"));
}

class Locale : public Loading {};

TEST_F(Locale, SectionsReplaceTextsOnce) {
  writeFile("texts.loc",
            "; comment line\n"
            "[p.Loc]\n"
            "1A=\"first\"\n"
            "1a=\"second\\n\\t\\x41\\q\" ; after\n"
            "1001B=\"too wide\"\n"
            "2 = \"blanks\"\n"
            "[p.Other]\n"
            "1=\"x\"\n"
            "[p.Loc]\n"
            "1A=\"repeated section\"\n");
  vm->loadLocale("texts.loc");
  // Two blocks from three headers: the repeated [p.Loc] adds none, and its text for 1A must not
  // show up below.
  EXPECT_EQ(vm->localeBlockCount(), 2u);
  ClassAssembler k("p.Loc");
  // The text after "$" and before the bar is the key, the rest the default. Keys are compared as
  // numbers, so "1A" and "1a" are one key, and within a section the later line wins.
  uint32_t t1 = k.text("$1A|one");
  uint32_t t2 = k.text("$1B|default");
  uint32_t t3 = k.text("$1C");
  uint32_t t4 = k.text("$2|b");
  uint32_t t5 = k.text("$1001B|wide");
  uint32_t t6 = k.text("$");
  install(k);
  const ConstantPool& p = vm->findClass("p.Loc")->pool();
  // \n, \t and \x41 are decoded, while an unknown escape such as \q leaves just its letter.
  EXPECT_STREQ(p.text(t1), "second\n\tAq");
  EXPECT_STREQ(p.text(t2), "default");
  // With neither an entry nor a default, the text stays as it was written.
  EXPECT_STREQ(p.text(t3), "$1C");
  EXPECT_STREQ(p.text(t4), "blanks");
  EXPECT_STREQ(p.text(t5), "wide");
  EXPECT_STREQ(p.text(t6), "$");
  // Loading p.Loc used up its block and left that of p.Other.
  EXPECT_EQ(vm->localeBlockCount(), 1u);
  // The section of a loaded class is dropped.
  vm->loadLocale("texts.loc");
  EXPECT_EQ(vm->localeBlockCount(), 1u);
  vm->loadLocale("missing.loc");
}

TEST_F(Locale, UnterminatedStringIsFatal) {
  // The string has to end on its own line; the quotes on the next one do not close it. The message
  // repeats the text from the faulty line on.
  writeFile("bad.loc", "[p.X]\n1=\"open\n2=\"x\"\n");
  EXPECT_EQ(fatalText([&] { vm->loadLocale("bad.loc"); }),
            "!Unterminated string in locale file.\n\n1=\"open\n2=\"x\"\n");
}

TEST_F(Loading, NamesThatWouldLeaveTheWorkingFolderFindNothing) {
  ClassAssembler k("p.Safe");
  install(k);
  std::string folder;
  EXPECT_TRUE(vm->classFolder("p.Safe", folder));
  EXPECT_EQ(folder, "./p");
  // These cover the refusals one by one: leading, doubled and trailing dots, both separators, a
  // drive colon and the empty name.
  for (const char* name : {"..p.Safe", "p..Safe", ".p.Safe", "p.Safe.", "p/Safe", "p\\Safe", "C:p.Safe", ""})
    EXPECT_FALSE(vm->classFolder(name, folder)) << name;
  vm->nonFatalErrors = 1;
  MessageCapture capture;
  // The backslash turns into a dot, giving "...p.Safe", which is refused for its leading dot. The
  // error returns because nonFatalErrors is set, so null can be checked.
  EXPECT_EQ(vm->findClassInFolder("..\\p", "Safe"), nullptr);
  EXPECT_NE(vm->findClassInFolder("p", "Safe"), nullptr);
}

TEST_F(Loading, OverlongNamesMarkADamagedFile) {
  ClassAssembler k("p.Long");
  k.field(0, std::string(2000, 'f'), "I");
  install(k);
  vm->nonFatalErrors = 1;
  MessageCapture capture;
  EXPECT_EQ(vm->findClass("p.Long"), nullptr);
  // The overlong name is reported through the field that refers to it, and the whole file is
  // refused.
  EXPECT_TRUE(capture.has("!JVM::addClass: field refers to an entry of the wrong kind"));
}

// Every single-byte change of a sound class file either loads and links or is
// reported; none reads outside its data (the sanitizer build runs this too).
TEST_F(Loading, ByteChangesNeverCrashTheLoader) {
  // The class has both kinds of field and method, an initialiser and pool references, so that
  // changed bytes fall into many different parts of the format.
  ClassAssembler k("p.M");
  k.field(kFlagStatic, "a", "I").field(0, "b", "F");
  k.method(0, "f", "(I)I", 1).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 2).op(Op::IADD).op(Op::RETURN);
  k.method(kFlagStatic, "g", "()V").op(Op::STRING_LITERAL, int32_t(k.text("s"))).op(Op::POP).op(Op::RETURN);
  k.staticInit().op(Op::INVOKESTATIC, int32_t(k.member("p.M", "g", "()V"))).op(Op::POP).op(Op::RETURN);
  const std::vector<uint8_t> image = ClassAssembler::image({&k});
  // Each change gets a machine of its own, so the fixture's is given up first and made anew after
  // the loop.
  vm.reset();
  for (size_t at = 0; at < image.size(); ++at) {
    // 0xFF flips all bits of the byte; 0x80 flips the top one alone, which moves a value by 128
    // and keeps its low bits.
    for (uint8_t change : {uint8_t(0xFF), uint8_t(0x80)}) {
      std::vector<uint8_t> bytes = image;
      bytes[at] ^= change;
      JavaMachine m;
      m.nonFatalErrors = 1;
      MessageCapture capture;
      try {
        if (Class* c = m.addClass(bytes.data(), bytes.size())) {
          // Damage can pass the reader and surface only in linking or lookup, so these run as
          // well.
          c->init();
          c->findField("b");
        } else {
          // A refused image must leave a message; null without one would hide the damage.
          EXPECT_FALSE(capture.messages.empty()) << at;
        }
      } catch (const FatalError&) {
        // A fatal case the format names (an unknown chunk tag, a missing native, ...).
      }
    }
  }
  vm = std::make_unique<JavaMachine>();
}

TEST_F(Loading, PackedAndUnpackedFilesLoadAlike) {
  ClassAssembler k("p.Pk");
  k.field(0, "x", "I").method(0, "f", "()I").line(3).op(Op::INT_LITERAL, 5).op(Op::RETURN);
  // Repetitive texts make the packed file shorter than the plain image, which the size check
  // relies on.
  for (int i = 0; i < 40; ++i) k.text("repeated text that packs well " + std::to_string(i));
  install(k);
  ASSERT_EQ(readFile("p/Pk.class").substr(0, 4), "FLZD");
  std::vector<uint8_t> plain = ClassAssembler::image({&k});
  EXPECT_LT(readFile("p/Pk.class").size(), plain.size());
  // The file goes into folder q but still holds p.Pk; loadClass names the class by what the image
  // says, as checked below.
  writeFile("q/Pk.class", std::string(plain.begin(), plain.end()));
  Class* packed = vm->loadClass("./p", "Pk", false);
  std::vector<uint8_t> back;
  // loadFile unpacks on the way, so its result equals the plain image and not the bytes on disk.
  ASSERT_TRUE(loadFile("p/Pk.class", back));
  EXPECT_EQ(back, plain);
  // A new machine is needed because p.Pk is already in the table, and a second load would hand
  // back the first class. The pointer packed belongs to the old machine and must not be followed
  // after this.
  vm.reset();
  vm = std::make_unique<JavaMachine>();
  Class* unpacked = vm->loadClass("./q", "Pk", false);
  ASSERT_NE(packed, nullptr);
  ASSERT_NE(unpacked, nullptr);
  EXPECT_EQ(unpacked->name(), "p.Pk");
  EXPECT_EQ(unpacked->pool().size(), k.ccd().pool.size());
  EXPECT_EQ(unpacked->descriptor().codeBlocks[0].code, k.ccd().codeBlocks[0].code);
}

TEST_F(Loading, ANameInAnotherLetterCaseFindsTheFileAndSaysSo) {
  Class* s = vm->findClass("java.lang.String");
  EXPECT_EQ(fatalText([&] { vm->findClass("java.lang.string"); }),
            "Runtime error\nClass name error; capitalization different! requested: java.lang.string, found "
            "java.lang.String");
  vm->nonFatalErrors = 1;
  MessageCapture capture;
  // The file loaded under the wrong case holds java.lang.String, so the class already in the table
  // is returned.
  EXPECT_EQ(vm->findClass("java.lang.string"), s);
  // The misspelt name was not entered as a second class.
  EXPECT_EQ(vm->getLoadedClass("java.lang.string"), nullptr);
}

TEST_F(Loading, CirclesAmongDamagedClassesEnd) {
  // Each names the other as its superclass, so a walk up the chain would go round without a limit.
  ClassAssembler a("p.CA", "p.CB"), b("p.CB", "p.CA");
  install(a);
  install(b);
  ClassAssembler i("p.CI", "java.lang.Object", 1), j("p.CJ", "java.lang.Object", 1);
  i.implement("p.CJ");
  j.implement("p.CI");
  install(i);
  install(j);
  MessageCapture capture;
  Class* ca = vm->findClass("p.CA");
  ca->init();
  EXPECT_EQ(ca->findField("none"), nullptr);
  // The circle never gets to java.lang.Object, so even that is not an ancestor here.
  EXPECT_EQ(ca->isInheritedFrom(vm->findClass("java.lang.Object")), nullptr);
  // The value is left open; what counts is that the call returns.
  EXPECT_GE(vm->classDistance(ca->descriptor(), vm->findClass("p.CB")->descriptor()), -1);
  Class* ci = vm->findClass("p.CI");
  ClassAssembler other("p.CK", "java.lang.Object", 1);
  install(other);
  EXPECT_EQ(ci->isInheritedFrom(vm->findClass("p.CK")), nullptr);
  // The walk from p.CI goes through p.CJ and back and on to java.lang.Object without meeting p.CK.
  EXPECT_EQ(vm->classDistance(ci->descriptor(), vm->findClass("p.CK")->descriptor()), -1);
}

TEST_F(Loading, OverlongRequestsAreReportedCut) {
  std::string name = "p." + std::string(20000, 'x');
  std::string text = fatalText([&] { vm->findClass(name.c_str()); });
  EXPECT_EQ(text, "Runtime error\nClass not found: " + name.substr(0, 1024));
  std::string array = "[" + name;
  // The bracket counts towards the 1024 characters, so one character less of the name is shown.
  EXPECT_EQ(fatalText([&] { vm->getArrayClass(array.c_str()); }), "Runtime error\nClass not found: " + array.substr(0, 1024));
  writeFile("bad.loc", "[p.X]\n1=\"open\n" + std::string(1000, 'y'));
  text = fatalText([&] { vm->loadLocale("bad.loc"); });
  // This message has a limit of its own and is cut to 255 characters, with the start left whole.
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 46), "!Unterminated string in locale file.\n\n1=\"open\n");
}

TEST_F(Locale, ArbitraryBytesNeverCrashTheReader) {
  // Made of characters with a meaning in the locale format, so that random texts get further than
  // the first line.
  const std::string alphabet = "[]=\"\\;\nx0aF|$ \t.p";
  // A fixed seed gives the same files on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int file = 0; file < 300; ++file) {
    std::string text;
    int n = int(seed % 200);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Taken from the upper bits, because the low bits of such a generator repeat after few
      // steps.
      text.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    writeFile("r.loc", text);
    JavaMachine::current()->nonFatalErrors = 1;
    try {
      vm->loadLocale("r.loc");
    } catch (const FatalError& e) {
      // Of the fatal stops, only the one for an open string is accepted; another text fails the
      // test.
      EXPECT_EQ(e.text.rfind("!Unterminated string in locale file.", 0), 0u);
    }
  }
}
