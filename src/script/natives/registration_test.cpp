/*
 * Checks the machine's table of native methods from two sides. The first test compares the end of
 * the table with kEngineRows, row by row and in order, and then registers the game packages a
 * second time to see that nothing is added. The second test walks the sample's script folders,
 * loads each class, collects the methods flagged native and compares them with the whole table.
 * Both go through rowText, so a class name, method name or signature that differs in one character
 * shows up as a different row. A new binding therefore needs its script declaration, its
 * registration and its line in kEngineRows, at the place where it is registered.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "script/natives/native_test.h"

namespace script::test {
namespace {

// The rows of the engine's packages and the game package, in registration order.
// Each binding extends it with its rows.
const char* const kEngineRows[] = {
    "java.io.File.open(I)I",
    "java.io.File.close()V",
    "java.io.File.write(I)I",
    "java.io.File.write(F)I",
    "java.io.File.write(Ljava.lang.String;)I",
    "java.io.File.write(Ljava.util.resource.ResourceRef;)I",
    "java.io.File.write(Ljava.util.MemBuffer;)I",
    "java.io.File.readInt()I",
    "java.io.File.readFloat()F",
    "java.io.File.readResID()I",
    "java.io.File.readString()Ljava.lang.String;",
    "java.io.File.read()Ljava.util.MemBuffer;",
    "java.io.File.delete(Ljava.lang.String;)I",
    "java.io.File.copy(Ljava.lang.String;Ljava.lang.String;)I",
    "java.io.File.move(Ljava.lang.String;Ljava.lang.String;)I",
    "java.io.File.exists(Ljava.lang.String;)I",
    "java.io.FindFile.first(Ljava.lang.String;I)Ljava.lang.String;",
    "java.io.FindFile.next()Ljava.lang.String;",
    "java.io.FindFile.close()V",
    "java.io.Input.native_init()V",
    "java.io.Input.native_destroy()V",
    "java.io.Input.lastKey()I",
    "java.io.Input.getAxis(II)F",
    "java.io.Input.getDeviceName(I)Ljava.lang.String;",
    "java.io.Input.getDeviceType(I)I",
    "java.io.Input.getDevices()I",
    "java.io.Input.mapAxis(Ljava.util.resource.GameRef;IIIFFFF)V",
    "java.io.Input.activeAxis(I)[I",
    "java.io.Input.axisName(II)Ljava.lang.String;",
    "java.io.Input.axisType(II)I",
    "java.io.Input.createHotkey(Ljava.io.Hotkey;)V",
    "java.io.Input.deleteHotkey(Ljava.io.Hotkey;)V",
    "java.io.Input.checkHotkeys(Ljava.io.Controller;)V",
    "java.io.Input.flushHotkeys()V",
    "java.game.GameLogic.kismajomCheck([Ljava.lang.String;)I",
    "java.lang.Float.toString(FLjava.lang.String;)Ljava.lang.String;",
    "java.lang.Integer.toString(I)Ljava.lang.String;",
    "java.lang.Integer.toHexString(I)Ljava.lang.String;",
    "java.lang.Integer64.newNative()V",
    "java.lang.Integer64.newNative(II)V",
    "java.lang.Integer64.finalize()V",
    "java.lang.Integer64.toString()Ljava.lang.String;",
    "java.lang.Integer64.equals(Ljava.lang.Integer64;)I",
    "java.lang.Integer64.getLow()I",
    "java.lang.Integer64.getHigh()I",
    "java.lang.Math.random()F",
    "java.lang.Math.sqrt(F)F",
    "java.lang.Math.sin(F)F",
    "java.lang.Math.cos(F)F",
    "java.lang.Math.randomize()V",
    "java.lang.Math.setrandseed(I)V",
    "java.lang.System.exit()V",
    "java.lang.System.exit(Ljava.lang.String;)V",
    "java.lang.System.timeWarp(F)F",
    "java.lang.System.setLdPriority(I)V",
    "java.lang.System.simTime()F",
    "java.lang.System.diag(Ljava.lang.String;)V",
    "java.lang.System.exitNoDump(Ljava.lang.String;)V",
    "java.lang.System.currentTime()F",
    "java.lang.System.zuluTime()I",
    "java.lang.System.dateTime()[I",
    "java.lang.System.buildNumber()I",
    "java.lang.System.getCommandLineParameters()[Ljava.lang.String;",
    "java.lang.System.syncGameTime(F)V",
    "java.lang.System.setMeasure(F)V",
    "java.lang.System.openLib(Ljava.lang.String;)I",
    "java.lang.System.isLoadingReset()V",
    "java.lang.System.isLoading()I",
    "java.lang.System.getConfigOptions()V",
    "java.lang.System.execute(Ljava.lang.String;Ljava.lang.String;I)I",
    "java.lang.System.abort(I)I",
    "java.lang.System.log_(Ljava.lang.String;)V",
    "java.lang.System.profileStartTimer(Ljava.lang.String;)V",
    "java.lang.System.profileStopTimer(Ljava.lang.String;)V",
    "java.lang.System.profileAddToCounter(Ljava.lang.String;I)V",
    "java.lang.System.listMemAllocators()V",
    "java.lang.System.listMemoryUsage()V",
    "java.lang.Vector3.toYpr()Ljava.lang.Ypr;",
    "java.lang.Vector3.rotate(Ljava.lang.Ypr;)Ljava.lang.Vector3;",
    "java.lang.Vector3.rotate(Ljava.lang.Vector3;F)Ljava.lang.Vector3;",
    "java.lang.Vector3.length()F",
    "java.lang.Vector3.sqrlength()F",
    "java.lang.Vector3.distance(Ljava.lang.Vector3;)F",
    "java.lang.Vector3.normalize()V",
    "java.lang.Ypr.toVector3()Ljava.lang.Vector3;",
    "java.lang.Ypr.mul(Ljava.lang.Ypr;)V",
    "java.lang.Matrix.newNative()V",
    "java.lang.Matrix.finalize()V",
    "java.lang.Matrix.set(Ljava.lang.Vector3;Ljava.lang.Vector3;Ljava.lang.Ypr;)Ljava.lang.Matrix;",
    "java.sound.Sound.addMusicSet(Ljava.lang.String;)I",
    "java.sound.Sound.changeMusicSet(I)V",
    "java.sound.Sound.nextTrack()V",
    "java.sound.Sound.prevTrack()V",
    "java.sound.Sound.setTrack(I)V",
    "java.sound.Sound.findTrack(Ljava.lang.String;)V",
    "java.sound.Sound.getMode()I",
    "java.sound.Sound.setMode(I)I",
    "java.sound.Sound.setVolume(IF)V",
    "java.sound.Sound.getVolume(I)F",
    "java.sound.Sound.has3DHardware()I",
    "java.sound.Sound.hasMixHardware()I",
    "java.sound.Sound.maxHardwareChannels()I",
    "java.sound.Sound.enableDebugDump(Ljava.util.resource.ResourceRef;)I",
    "java.sound.Sound.initRooms(I)I",
    "java.sound.Sound.addRoomBox(IIFFF)I",
    "java.sound.Sound.addRoomSphere(IIF)I",
    "java.sound.Sound.addRoomCapsule(IIFF)I",
    "java.sound.Sound.addRoomCylinder(IIFF)I",
    "java.sound.Sound.roomSetPosition(IFFF)V",
    "java.sound.Sound.reverbSetPosition(IFFF)V",
    "java.sound.Sound.roomSetOrientation(IFFF)V",
    "java.sound.Sound.reverbSetOrientation(IFFF)V",
    "java.sound.Sound.roomRemove(I)V",
    "java.sound.Sound.reverbRemove(I)V",
    "java.sound.Sound.initReverb()I",
    "java.sound.Sound.addReverbBox(FFFF)I",
    "java.sound.Sound.addReverbSphere(FF)I",
    "java.sound.Sound.addReverbCapsule(FFF)I",
    "java.sound.Sound.addReverbCylinder(FFF)I",
    "java.sound.Sound.initGeometries()I",
    "java.sound.Sound.addGeometry(Ljava.lang.String;)I",
    "java.sound.Sound.remGeometry(I)V",
    "java.sound.Sound.eventFileOpen(Ljava.lang.String;Ljava.lang.String;)I",
    "java.sound.Sound.loadGroup(Ljava.lang.String;)I",
    "java.sound.Sound.unloadGroup(Ljava.lang.String;)I",
    "java.sound.SfxRef.set(I)V",
    "java.sound.SfxRef.createFromFile(Ljava.util.resource.ResourceRef;Ljava.lang.String;)V",
    "java.sound.SfxRef.createFromFile(Ljava.util.resource.ResourceRef;Ljava.lang.String;I)V",
    "java.sound.SfxRef.nplay(Ljava.lang.Vector3;FFFI)I",
    "java.sound.SfxRef.stop(I)V",
    "java.sound.SfxRef.duration()F",
    "java.util.MemBuffer.newNative(I)V",
    "java.util.MemBuffer.finalize()V",
    "java.util.MemBuffer.load(Ljava.lang.String;)I",
    "java.util.MemBuffer.save(Ljava.lang.String;)I",
    "java.util.resource.ResourceRef.newNative()V",
    "java.util.resource.ResourceRef.deleteNative()V",
    "java.util.resource.ResourceRef.set(I)V",
    "java.util.resource.ResourceRef.set(Ljava.util.resource.ResourceRef;)V",
    "java.util.resource.ResourceRef.set(Ljava.lang.String;I)V",
    "java.util.resource.ResourceRef.destroy()V",
    "java.util.resource.ResourceRef.unload(I)V",
    "java.util.resource.ResourceRef.type()I",
    "java.util.resource.ResourceRef.id()I",
    "java.util.resource.ResourceRef.getResID()I",
    "java.util.resource.ResourceRef.getLibName()Ljava.lang.String;",
    "java.util.resource.ResourceRef.getAlias()Ljava.lang.String;",
    "java.util.resource.ResourceRef.getParent()Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.getWTRoot()Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.getFirstChild()Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.getNextChild()Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.setParent(Ljava.util.resource.ResourceRef;)V",
    "java.util.resource.ResourceRef.makeTexture(Ljava.util.resource.ResourceRef;Ljava.lang.String;)Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.makeRTTexture(III)Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.cache()I",
    "java.util.resource.ResourceRef.precache()I",
    "java.util.resource.ResourceRef.isLoaded()I",
    "java.util.resource.ResourceRef.duplicate()Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.scaleMesh(FFF)V",
    "java.util.resource.ResourceRef.duplicateMesh([Ljava.util.BoneAssign;)Ljava.util.resource.ResourceRef;",
    "java.util.resource.ResourceRef.hasAlpha()I",
    "java.util.resource.ResourceRef.filename()Ljava.lang.String;",
    "java.util.resource.ResourceRef.create(Ljava.util.resource.ResourceRef;Ljava.lang.String;)Ljava.util.resource.ResourceRef;",
    "java.util.resource.RenderType.duplicate()Ljava.util.resource.RenderType;",
    "java.util.resource.GameRef.create(Ljava.util.resource.GameRef;Ljava.util.resource.GameType;Ljava.lang.String;Ljava.lang.String;)Ljava.util.resource.GameRef;",
    "java.util.resource.GameRef.create(Ljava.util.resource.GameRef;ILjava.lang.String;Ljava.lang.String;)Ljava.util.resource.GameRef;",
    "java.util.resource.GameRef.create(Ljava.util.resource.GameRef;IFFFFFF)Ljava.util.resource.GameRef;",
    "java.util.resource.GameRef.create_native(Ljava.util.resource.GameRef;Ljava.util.resource.GameType;Ljava.lang.String;Ljava.lang.String;)V",
    "java.util.resource.GameRef.createNativeInstance(Ljava.util.resource.GameRef;Ljava.util.resource.GameType;Ljava.lang.String;Ljava.lang.String;)V",
    "java.util.resource.GameRef.set(I)V",
    "java.util.resource.GameRef.setcreatedetail(F)V",
    "java.util.resource.GameRef.getDetail()F",
    "java.util.resource.GameRef.getTypeID()I",
    "java.util.resource.GameRef.getOwner()Ljava.util.resource.GameRef;",
    "java.util.resource.GameRef.getInfo(II)I",
    "java.util.resource.GameRef.getFlags()I",
    "java.util.resource.GameRef.setFlags(I)V",
    "java.util.resource.GameRef.clearFlags(I)V",
    "java.util.resource.GameRef.command(Ljava.lang.String;)V",
    "java.util.resource.GameRef.getPos()Ljava.lang.Vector3;",
    "java.util.resource.GameRef.getOri()Ljava.lang.Ypr;",
    "java.util.resource.GameRef.getVel()Ljava.lang.Vector3;",
    "java.util.resource.GameRef.setPos(Ljava.lang.Vector3;)V",
    "java.util.resource.GameRef.setMatrix(Ljava.lang.Vector3;Ljava.lang.Ypr;)V",
    "java.util.resource.GameRef.setState(Ljava.lang.Vector3;Ljava.lang.Ypr;Ljava.lang.Vector3;Ljava.lang.Vector3;)V",
    "java.util.resource.GameRef.setEventMask(I)V",
    "java.util.resource.GameRef.clearEventMask(I)V",
    "java.util.resource.GameRef.registerCallback(I)V",
    "java.util.resource.GameRef.unregisterCallback(I)V",
    "java.util.resource.GameRef.unregisterCallbacks()V",
    "java.util.resource.GameRef.setActiveCollision()V",
    "java.util.resource.GameRef.addNotification(Ljava.util.resource.GameRef;IILjava.lang.String;)V",
    "java.util.resource.GameRef.addNotification(Ljava.util.resource.GameRef;IILjava.lang.String;Ljava.lang.String;)V",
    "java.util.resource.GameRef.remNotification(Ljava.util.resource.GameRef;I)V",
    "java.util.resource.GameRef.addTimer(FI)V",
    "java.util.resource.GameRef.removeTimer(I)V",
    "java.util.resource.GameRef.removeAllTimers()V",
    "java.util.resource.GameRef.cleanOut()I",
    "java.util.resource.GameRef.addNet()V",
    "java.util.resource.GameRef.delNet()V",
    "java.util.resource.GameRef.netType()I",
    "java.util.resource.GameRef.netOwnerID()I",
    "java.util.resource.GameRef.netOwnerIndex()I",
    "java.util.resource.GameRef.netOwnerPriority()I",
    "java.util.resource.GameRef.netDropOwner()I",
    "java.util.resource.GameRef.netTimeDiff()F",
    "java.util.resource.GameRef.setNetEvent(Ljava.lang.String;)I",
    "java.util.resource.GameRef.setNetEvent(Ljava.lang.String;I)I",
    "java.util.resource.GameRef.setNetEvent(Ljava.lang.String;II)I",
    "java.util.resource.PhysicsRef.create(Ljava.util.resource.ResourceRef;ILjava.lang.String;)V",
    "java.util.resource.PhysicsRef.createBox(Ljava.util.resource.ResourceRef;FFFLjava.lang.String;)V",
    "java.util.resource.PhysicsRef.createSphere(Ljava.util.resource.ResourceRef;FLjava.lang.String;)V",
    "java.util.resource.PhysicsRef.setMatrix(Ljava.lang.Vector3;Ljava.lang.Ypr;)V",
    "java.util.resource.PhysicsRef.getPos()Ljava.lang.Vector3;",
    "java.util.resource.PhysicsRef.getOri()Ljava.lang.Ypr;",
    "java.util.resource.Spring.newNative()V",
    "java.util.resource.Spring.deleteNative()V",
    "java.util.resource.Spring.setBody1(Ljava.util.resource.PhysicsRef;Ljava.lang.Vector3;)V",
    "java.util.resource.Spring.setBody2(Ljava.util.resource.PhysicsRef;Ljava.lang.Vector3;)V",
    "java.util.resource.Spring.setF(FFF)V",
    "java.util.resource.RenderRef.create(Ljava.util.resource.ResourceRef;Ljava.util.resource.RenderType;Ljava.lang.String;)V",
    "java.util.resource.RenderRef.destroyEntirely()V",
    "java.util.resource.RenderRef.getPos()Ljava.lang.Vector3;",
    "java.util.resource.RenderRef.getOri()Ljava.lang.Ypr;",
    "java.util.resource.RenderRef.getBoneId(Ljava.lang.String;)I",
    "java.util.resource.RenderRef.setMatrix(ILjava.util.resource.ResourceRef;Ljava.lang.Vector3;Ljava.lang.Ypr;)V",
    "java.util.resource.RenderRef.setMatrix(Ljava.lang.Vector3;Ljava.lang.Ypr;)V",
    "java.util.resource.RenderRef.setMatrix(Ljava.util.resource.RenderRef;Ljava.lang.String;Ljava.lang.Vector3;Ljava.lang.Ypr;)V",
    "java.util.resource.RenderRef.setEndEffector(ILjava.lang.String;Ljava.lang.Vector3;I)V",
    "java.game.Replay.create_native()V",
    "java.game.Replay.delete_native()V",
    "java.game.Replay.record(Ljava.util.resource.GameRef;)V",
    "java.game.Replay.play(Ljava.util.resource.GameRef;)V",
    "java.game.Replay.ghost(Ljava.util.resource.GameRef;)V",
    "java.game.Replay.clear()V",
    "java.game.Replay.reset()V",
    "java.game.Replay.stop()V",
    "java.game.Replay.save(Ljava.io.File;)I",
    "java.game.Replay.load(Ljava.io.File;)I",
    "java.game.Replay.native_mode()I",
    "java.game.Replay.length()F",
    "java.game.Replay.pos()F",
    "java.game.Replay.seekRel(F)V",
    "java.game.Replay.seekAbs(F)V",
    "java.game.Replay.rplID(I)I",
    "java.game.Replay.rplID(Ljava.util.resource.GameRef;)I",
    "java.game.Replay.instID(I)I",
    "java.game.Replay.setInst(ILjava.util.resource.GameRef;)I",
    "java.game.Replay.recordObject(Ljava.util.resource.GameRef;)I",
    "java.game.Replay.stopObject(Ljava.util.resource.GameRef;)I",
    "java.game.Replay.playObject(I)I",
    "java.game.Replay.removeObject(I)I",
    "java.game.Replay.flagObject(II)I",
    "java.game.Replay.objectMode(I)I",
    "java.io.Controller.addMapping(IIIFFFF)I",
    "java.io.Controller.remMapping(III)I",
    "java.io.Controller.setAxisSmooth(IFFFFFF)I",
    "java.io.Controller.setAxisSpeed(IF)V",
    "java.io.Controller.clearAllMapping()V",
    "java.io.Controller.getAxisValue(I)F",
    "java.io.Controller.setAxisValue(IF)V",
    "java.io.Controller.setAxisForce(IFF)V",
};

// Joins the three parts into the form kEngineRows uses: class java.lang.Math, method sqrt and
// signature (F)F give "java.lang.Math.sqrt(F)F". The signature has to be part of the text because
// natives are overloaded. java.io.File.write alone has five rows that differ only in their
// argument type, and without it they would collapse into one entry in the sets of the second test.
std::string rowText(const NativeMethod& n) {
  return std::string(n.className) + "." + n.methodName + n.signature;
}

// Lists the registered rows as text, in registration order, beginning at index from. The default
// of 0 takes the whole table, core natives included, which the declaration check needs; the order
// check passes a later start to skip them. A from at or past the end gives an empty vector, not an
// error.
std::vector<std::string> rows(const JavaMachine& machine, size_t from = 0) {
  std::vector<std::string> out;
  const auto& natives = machine.natives();
  for (size_t i = from; i < natives.size(); ++i) out.push_back(rowText(*natives[i]));
  return out;
}

// Adds nothing to NativeTest but a suite name of its own. GoogleTest builds a new fixture object
// for each test, so both tests call start themselves before they use vm.
class Registration : public NativeTest {};

// Order matters here, unlike in the declaration check: the vectors are compared position by
// position. Two rows that swap places fail this test even though the table still holds the same
// natives, so the order of lines in kEngineRows must follow the order of registration, both within
// a class and between classes.
TEST_F(Registration, PackagesRegisterTheListedRowsInOrder) {
  start();
  // The core natives come first; a row missing from the list or one too many also
  // fails the declaration check below.
  size_t engineRows = std::size(kEngineRows);
  // Guards the subtraction on the next line. Both sizes are unsigned, so 100 natives against 101
  // listed rows would wrap to a huge start index, rows would return nothing, and the failure would
  // show an empty vector instead of the real cause. ASSERT ends the test at this point, where
  // EXPECT would carry on.
  ASSERT_GE(vm->natives().size(), engineRows);
  // Compares only the tail. With 300 natives and 280 listed rows, for example, the start index is
  // 20 and the last 280 are checked. If a native is registered after the listed ones and not added
  // here, the window moves one place along and the rows stop lining up, so one forgotten line can
  // look like a long list of differences. Look for the first place where the two sequences part.
  EXPECT_EQ(rows(*vm, vm->natives().size() - engineRows),
            std::vector<std::string>(std::begin(kEngineRows), std::end(kEngineRows)));
  // The size is taken before the extra call so that the two counts can be compared. start has
  // already put the game rows in the table, as the comparison above shows, so this call is a
  // repeat and must leave the count as it was. Only the number of rows is checked again, not their
  // content.
  size_t all = vm->natives().size();
  registerGamePackages(*vm);
  EXPECT_EQ(vm->natives().size(), all) << "the game package registers once";
}

// Every native the sample's classes declare has a row, and every row a declaration.
TEST_F(Registration, SampleDeclaresExactlyTheRegisteredNatives) {
  start();
  // Holds the rows the script sources ask for. A set suits this because directory iteration has no
  // specified order, and sorting both sides makes the later comparison independent of it.
  std::set<std::string> declared;
  // The paths are relative, so the test must run from the folder that contains java. If a folder
  // can't be opened, the iterator throws and the test fails. The iteration doesn't descend into
  // subfolders, which is why java/util/resource stands beside java/util. A new package with
  // natives needs its folder added here, or its rows will appear in the table without a
  // declaration.
  for (const char* folder : {"java/lang", "java/util", "java/util/resource", "java/sound", "java/game", "java/io"}) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      // Passes over whatever is not a script source, including subfolders such as resource inside
      // java/util, whose names have no .java extension.
      if (e.path().extension() != ".java") continue;
      // Derives the class name from the file's place: Vector3.java in java/lang becomes
      // java/lang/Vector3 and then, with the slashes replaced, java.lang.Vector3. This relies on
      // each source being named after its class.
      std::string name = (std::filesystem::path(folder) / e.path().stem()).string();
      for (char& c : name)
        if (c == '/') c = '.';
      Class* c = vm->findClass(name.c_str());
      // The descriptor is read right after this, so a class that can't be found has to end the
      // test. The message names the class, which points to the source file at fault.
      ASSERT_NE(c, nullptr) << name;
      const CCD& d = c->descriptor();
      // Static and instance methods are kept in separate lists, and natives occur in both, so both
      // are searched. The loop runs over pointers to avoid copying the lists. Names and
      // descriptors are looked up through d.text, then joined in the same form as rowText; a
      // change to one form must be made in the other. The text doesn't say whether a method is
      // static, so a mismatch of that kind would not show here.
      for (const auto* list : {&d.staticMethods, &d.instanceMethods})
        for (const MethodRecord& m : *list)
          if (m.flags & kFlagNative) declared.insert(name + "." + d.text(m.name) + d.text(m.descriptor));
    }
  }
  // Takes the table from index 0, so the core natives, which the order check skips, are compared
  // with their declarations too.
  std::vector<std::string> all = rows(*vm);
  // Equality of the sets covers both directions. A method declared native without a registered row
  // is left over in declared, and a registered row without a declaration is left over on the other
  // side. A signature that differs between script and binding shows up as one of each.
  EXPECT_EQ(declared, std::set<std::string>(all.begin(), all.end()));
  // Turning the rows into a set drops repeats, so the comparison above can't see a native
  // registered twice. The counts can: three declared methods and four rows, one of them a repeat,
  // give equal sets but sizes 3 and 4. all must stay a vector for this to work. When the sets
  // already differ, this count may fail as well, so read the first failure before this one.
  EXPECT_EQ(declared.size(), all.size()) << "no row twice";
}

}  // namespace
}  // namespace script::test
