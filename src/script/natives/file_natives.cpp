// The natives of java.io.File and java.io.FindFile. A File's native box holds its open
// ResourceDataFile; every native answers 0 or null, silently, while it holds none.
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/messages.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"
#include "script/natives/mem_block.h"
#include "script/natives/resource_data_file.h"
#include "script/script_thread.h"

namespace script {

namespace {

constexpr const char* kFile = "java.io.File";
constexpr const char* kFindFile = "java.io.FindFile";
constexpr int32_t kBufferThreadPriority = 10;

// Null means that the File is closed, so callers test the result before they use it.
ResourceDataFile* fileOf(CallInfo* call, Ref self) {
  return nativeOf<ResourceDataFile>(call, self, kNativeResourceDataFile);
}

// The open file of the receiver, and the one argument of the native.
ResourceDataFile* fileAndArg(CallInfo* call, uint32_t& arg) {
  Ref self = 0;
  call->getArgs(&self, &arg);
  return fileOf(call, self);
}
ResourceDataFile* fileAlone(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  return fileOf(call, self);
}

// Ends the open state for both a failed open and an explicit close. The box is emptied before the
// delete, so the object never refers to a deleted ResourceDataFile.
void dropFile(JavaMachine& machine, Ref self, ResourceDataFile* file) {
  machine.setNative(self, kNativeResourceDataFile, nullptr);
  file->close();
  delete file;
}

// Answers what ResourceDataFile::open answers, 0 for failure. A File that is opened again without
// a close keeps its ResourceDataFile, so open is also called on one that may still have a file to
// finish.
uint32_t fileOpen(CallInfo* call) {
  Ref self = 0;
  uint32_t mode = 0;
  call->getArgs(&self, &mode);
  if (!self) return 0;
  JavaMachine& machine = *call->machine;
  ResourceDataFile* file = fileOf(call, self);
  if (!file) {
    file = new ResourceDataFile;
    machine.setNative(self, kNativeResourceDataFile, file);
  }
  // The field is read at each open, so a script may rename the File between two opens and reach
  // another file through the same object.
  TextArg name(machine, vm_get_instance_field(self, "name", "java.lang.String"));
  const int opened = name.get() ? file->open(name.get(), int32_t(mode)) : 0;
  // This also drops a file kept from an earlier open, so a failed reopen leaves the File closed.
  if (!opened) dropFile(machine, self, file);
  return uint32_t(opened);
}

uint32_t fileClose(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // A second close finds the box empty and does nothing.
  if (ResourceDataFile* file = fileOf(call, self)) dropFile(*call->machine, self, file);
  return 0;
}

uint32_t fileWriteInt(CallInfo* call) {
  uint32_t value = 0;
  ResourceDataFile* file = fileAndArg(call, value);
  return file ? uint32_t(file->writeInt(int32_t(value))) : 0;
}

uint32_t fileWriteFloat(CallInfo* call) {
  uint32_t bits = 0;
  ResourceDataFile* file = fileAndArg(call, bits);
  // The argument carries the float's bit pattern, so it is reinterpreted and not converted: 1.5
  // arrives as 0x3FC00000.
  return file ? uint32_t(file->writeFloat(vmBitsFloat(bits))) : 0;
}

uint32_t fileWriteString(CallInfo* call) {
  uint32_t string = 0;
  ResourceDataFile* file = fileAndArg(call, string);
  if (!file) return 0;
  // A null string is passed on as a null pointer and not turned away, since a data file keeps null
  // and "" apart.
  TextArg text(*call->machine, string);
  return uint32_t(file->writeString(text.get()));
}

uint32_t fileWriteRef(CallInfo* call) {
  uint32_t object = 0;
  ResourceDataFile* file = fileAndArg(call, object);
  if (!file) return 0;
  // Passed on for a null argument, or for an object without a handle, so that writeRef is still
  // called.
  const res::ResRef none;
  auto* handle = object ? nativeOf<res::ResRef>(call, object, kNativeResRef) : nullptr;
  return uint32_t(file->writeRef(call->machine, handle ? *handle : none));
}

// The buffer's first "size" bytes, never more than its block holds.
uint32_t fileWriteBuffer(CallInfo* call) {
  uint32_t buffer = 0;
  ResourceDataFile* file = fileAndArg(call, buffer);
  // Each step yields null or 0 when the one before it failed: the "size" field is read only from a
  // buffer that has a block, and writeBytes runs only when there are bytes to write.
  MemBlock* block = file ? memBlockOf(*call->machine, buffer) : nullptr;
  const int32_t bytes = block ? block->usable(vm_get_int_field(buffer, "size")) : 0;
  return bytes ? uint32_t(file->writeBytes(block->data(), bytes)) : 0;
}

uint32_t fileReadInt(CallInfo* call) {
  ResourceDataFile* file = fileAlone(call);
  int32_t value = 0;
  if (file) file->readInt(value);
  return uint32_t(value);
}

uint32_t fileReadFloat(CallInfo* call) {
  ResourceDataFile* file = fileAlone(call);
  float value = 0;
  if (file) file->readFloat(value);
  return vmFloatBits(value);
}

uint32_t fileReadResId(CallInfo* call) {
  ResourceDataFile* file = fileAlone(call);
  return file ? file->readRef(call->machine) : 0;
}

uint32_t fileReadString(CallInfo* call) {
  ResourceDataFile* file = fileAlone(call);
  std::string text;
  // Starts true so that a closed File answers null. An empty string that was read clears it and
  // comes back as a String of length 0.
  bool isNull = true;
  if (file) file->readString(text, isNull);
  return isNull ? 0 : call->machine->newString(text.c_str());
}

// A java.util.MemBuffer made by its script constructor "(I)" with the length; null,
// with a warning, when the constructor does not finish or leaves too small a block.
Ref newMemBuffer(JavaMachine& machine, int32_t length) {
  Class* cls = machine.findClass(kMemBuffer);
  Ref object = cls ? cls->newInstance() : 0;
  if (!object) return 0;
  // The script constructor runs on a borrowed call thread. There is no return between taking it
  // and giving it back, so each outcome below hands it back exactly once.
  Thread* thread = machine.takeCallThread(kBufferThreadPriority, kThreadSystem, "THRD-FILE.CRETAEMEMBUFFER");
  // The receiver goes on the stack before the length, the order in which the instance method "(I)"
  // takes them.
  thread->push(object);
  thread->push(uint32_t(length));
  const bool entered = thread->callmethod(cls, "<init>", "(I)", kCallSpecial) == 0;
  if (entered) thread->run(0);
  // The thread gets a single run, so a constructor that sleeps is still unfinished here and is
  // ended. When callmethod did not answer 0 there is nothing to run, and the block check below
  // decides.
  const bool finished = !entered || (thread->flags & kThreadFinished);
  if (!finished) machine.threadError(thread, "File.read: the MemBuffer constructor waited and was ended");
  machine.returnCallThread(thread);
  if (!finished) return 0;
  // A finished constructor is no proof of a large enough block. One that allocates 4 bytes for a
  // file of 100 is turned down here, so the script never takes a partial buffer for the whole
  // file.
  MemBlock* block = memBlockOf(machine, object);
  if (!block || block->capacity() < length) {
    RLWarning("File.read: the MemBuffer made holds fewer than the file's %d bytes", length);
    return 0;
  }
  return object;
}

uint32_t fileRead(CallInfo* call) {
  ResourceDataFile* file = fileAlone(call);
  // A closed File gets -1 and so leaves by the same test as a negative length.
  const int32_t length = file ? file->length() : -1;
  if (length < 0) return 0;
  JavaMachine& machine = *call->machine;
  Ref buffer = newMemBuffer(machine, length);
  MemBlock* block = memBlockOf(machine, buffer);
  // The limit is the block's real capacity, which newMemBuffer has checked to be at least the
  // file's length.
  if (block) file->readWhole(block->data(), block->capacity());
  return buffer;
}

// The static natives: the file layer's answer, -1 for a null path.
template <int (*Operation)(const char*)>
uint32_t onePath(CallInfo* call) {
  uint32_t path = 0;
  // A static native has no receiver, so null takes its place and the path follows as the first
  // argument.
  call->getArgs(nullptr, &path);
  TextArg text(*call->machine, path);
  return text.get() ? uint32_t(Operation(text.get())) : uint32_t(-1);
}

// The operation runs only when both paths are non-null. It is a template argument so that each
// instantiation is a plain function, which a NativeRow can point to, with no wrapper written by
// hand.
template <int (*Operation)(const char*, const char*)>
uint32_t twoPaths(CallInfo* call) {
  uint32_t from = 0, to = 0;
  call->getArgs(nullptr, &from, &to);
  TextArg source(*call->machine, from);
  TextArg target(*call->machine, to);
  return source.get() && target.get() ? uint32_t(Operation(source.get(), target.get()))
                                                                   : uint32_t(-1);
}

// Not an instance of onePath, because a null path must answer 0 here: a script testing for nonzero
// would take -1 to mean that the file exists.
uint32_t fileExists(CallInfo* call) {
  uint32_t path = 0;
  call->getArgs(nullptr, &path);
  TextArg text(*call->machine, path);
  return text.get() ? uint32_t(RLFileExists(text.get())) : 0;
}

// Name and descriptor together choose the function: the five "write" rows differ only in the
// argument type, so a changed script signature needs the same change here.
constexpr NativeRow kFileNatives[] = {
    {kFile, "open", "(I)I", fileOpen},
    {kFile, "close", "()V", fileClose},
    {kFile, "write", "(I)I", fileWriteInt},
    {kFile, "write", "(F)I", fileWriteFloat},
    {kFile, "write", "(Ljava.lang.String;)I", fileWriteString},
    {kFile, "write", "(Ljava.util.resource.ResourceRef;)I", fileWriteRef},
    {kFile, "write", "(Ljava.util.MemBuffer;)I", fileWriteBuffer},
    {kFile, "readInt", "()I", fileReadInt},
    {kFile, "readFloat", "()F", fileReadFloat},
    {kFile, "readResID", "()I", fileReadResId},
    {kFile, "readString", "()Ljava.lang.String;", fileReadString},
    {kFile, "read", "()Ljava.util.MemBuffer;", fileRead},
    {kFile, "delete", "(Ljava.lang.String;)I", onePath<RLDeleteFile>},
    {kFile, "copy", "(Ljava.lang.String;Ljava.lang.String;)I", twoPaths<RLCopyFile>},
    {kFile, "move", "(Ljava.lang.String;Ljava.lang.String;)I", twoPaths<RLMoveFile>},
    {kFile, "exists", "(Ljava.lang.String;)I", fileExists},
};

// The next entry of the listing that passes the filter (never "." or ".."; files for
// flags below 2, folders for flags other than 1), or null.
Ref passingEntry(JavaMachine& machine, int listing, int32_t flags, char (&name)[kMaxPathLength + 1],
                 int directory, int found) {
  // On entry the arguments describe an entry that is already fetched, so it is tested before the
  // listing moves on. RLOpenDir delivers its first entry itself, and advancing first would lose
  // it. A nonzero found ends the loop.
  for (; found == 0; found = RLNextDirEntry(listing, name, &directory)) {
    const bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    // Flags 0 lets both kinds pass, 1 files alone and 2 folders alone.
    if (!dots && (directory ? flags != 1 : flags < 2)) return machine.newString(name);
  }
  return 0;
}

// Leaves "handle" at -1, the mark for no open listing, so that a second close does not pass an old
// number to RLCloseDir.
void closeListing(Ref self) {
  int32_t listing = -1;
  vm_find_int_field(self, "handle", &listing);
  if (listing >= 0) RLCloseDir(listing);
  vm_set_int_field(self, "handle", -1);
}

uint32_t findFirst(CallInfo* call) {
  Ref self = 0, mask = 0;
  uint32_t flags = 0;
  call->getArgs(&self, &mask, &flags);
  if (!self) return 0;
  // Done before the mask is looked at, so even a call with a null mask ends the earlier listing.
  closeListing(self);
  // Kept in the object because next takes no arguments and must filter as first did.
  vm_set_int_field(self, "flags", int32_t(flags));
  TextArg pattern(*call->machine, mask);
  if (!pattern.get()) return 0;
  char name[kMaxPathLength + 1] = {};
  int directory = 0;
  const int listing = RLOpenDir(pattern.get(), name, &directory);
  // Stored even when negative, which makes a later next answer null.
  vm_set_int_field(self, "handle", listing);
  return listing < 0 ? 0 : passingEntry(*call->machine, listing, int32_t(flags), name, directory, 0);
}

// Continues from the "handle" and "flags" that first left in the object. At the end of the listing
// it answers null but leaves the listing open until close or another first.
uint32_t findNext(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  int32_t listing = -1, flags = 0;
  if (!self || !vm_find_int_field(self, "handle", &listing) || listing < 0) return 0;
  vm_find_int_field(self, "flags", &flags);
  char name[kMaxPathLength + 1] = {};
  int directory = 0;
  const int found = RLNextDirEntry(listing, name, &directory);
  return passingEntry(*call->machine, listing, flags, name, directory, found);
}

uint32_t findClose(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (self) closeListing(self);
  return 0;
}

constexpr NativeRow kFindFileNatives[] = {
    {kFindFile, "first", "(Ljava.lang.String;I)Ljava.lang.String;", findFirst},
    {kFindFile, "next", "()Ljava.lang.String;", findNext},
    {kFindFile, "close", "()V", findClose},
};

}  // namespace

void vm_register_file(JavaMachine& machine) {
  // The handles are set before the rows are registered, so they are in place when the first File
  // native runs.
  ResourceDataFile::setStandingHandles();
  registerRows(machine, kFileNatives);
}

void vm_register_findfile(JavaMachine& machine) { registerRows(machine, kFindFileNatives); }

}  // namespace script
