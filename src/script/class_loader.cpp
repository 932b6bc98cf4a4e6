/*
 * Turns class names into loaded classes and chooses the method a call means. A name is looked up
 * in the class table first; on a miss its dots become a path below the working folder, source is
 * compiled or a class file read, and the descriptors in the image become classes, owned by
 * classes_ and indexed by classTable_. Distances and overload choice work on descriptors instead,
 * which findDescriptor takes from the compile list before it tries loading, so classes still being
 * compiled take part. A failed lookup ends in null, an error or a fatal stop, depending on the
 * entry point and on compileLine.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/messages.h"
#include "script/class_output.h"
#include "script/class_source.h"
#include "script/java_machine.h"

namespace script {

namespace {

// "Lname;" loses its frame; a bare dotted name stays as it is.
std::string plainName(const char* name) {
  // "Ljava.lang.String;" has 18 characters and gives the 16 from offset 1. "L;" gives an empty
  // name, while a lone "L" is too short to have a frame.
  size_t n = std::strlen(name);
  if (n >= 2 && name[0] == 'L' && name[n - 1] == ';') return std::string(name + 1, n - 2);
  return name;
}

// An array class name in descriptor form: each class element as "L" + name + ";".
std::string arrayTypeText(const std::string& name) {
  // "[[p.A" splits into two brackets and "p.A" and gives "[[Lp.A;", while "[I" and "[F" are
  // descriptors already. A name of brackets alone has no element to frame.
  size_t dims = name.find_first_not_of('[');
  if (dims == std::string::npos) return name;
  std::string element = name.substr(dims);
  if (element == "I" || element == "F") return name;
  return name.substr(0, dims) + "L" + element + ";";
}

// Cuts the part between the parentheses into one text per parameter, brackets included: "(I[[IF)V"
// gives "I", "[[I" and "F". The return type is ignored, and text that does not open with a
// parenthesis gives an empty list.
std::vector<std::string> parameterTypes(const char* descriptor) {
  std::vector<std::string> types;
  if (!descriptor || *descriptor != '(') return types;
  for (const char* p = descriptor + 1; *p && *p != ')';) {
    const char* start = p;
    while (*p == '[') ++p;
    if (*p == 'L')
      while (*p && *p != ';') ++p;
    // A type cut short by the end of the text is dropped; stepping on from here would pass the
    // terminator.
    if (!*p) break;
    ++p;
    types.emplace_back(start, p);
  }
  return types;
}

bool isReferenceType(const std::string& t) { return !t.empty() && (t[0] == 'L' || t[0] == '['); }

// A name reaching the file system must stay below the working folder: dotted
// components only, none empty (no "..", no leading or trailing dot), no separators,
// drive colons or control characters.
bool isSafeClassName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos)
    return false;
  // Read as unsigned, so that bytes from 0x80 up do not turn negative and count as control
  // characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// Names in runtime-error texts are cut, so that a name handed in by a script cannot
// overrun the report; no class has a longer name.
constexpr size_t kMaxReportedName = 1024;
std::string reported(const std::string& name) { return name.substr(0, kMaxReportedName); }

// Walks up descriptor chains end here, so that a circle among damaged files ends.
constexpr int kMaxChainSteps = 1024;

const char* const kObjectName = "java.lang.Object";

}  // namespace

const CCD* JavaMachine::superDescriptor(const CCD& c) {
  // Null marks the end of the chain. A superclass that is named but cannot be found does not give
  // null: findDescriptor stops fatally.
  const char* super = c.superClass == kNone ? nullptr : c.pool.className(c.superClass);
  return super ? findDescriptor(super) : nullptr;
}

Class* JavaMachine::getLoadedClass(const char* name) {
  std::string plain = plainName(name);
  // The hash narrows the search and the full name decides, letter case included.
  return classTable_.findIf(classHash(plain.c_str()), [&](Class* c) { return c->name() == plain; });
}

bool JavaMachine::classFolder(const char* name, std::string& folder) {
  // Checked before a path is built, because the dots turn into separators below. "p.Safe" is tried
  // as "./p/Safe" with either extension and gives the folder "./p"; a name without a package gives
  // ".".
  if (!isSafeClassName(name)) return false;
  std::string path = std::string("./") + name;
  for (char& ch : path)
    if (ch == '.' && &ch != &path[0]) ch = '/';
  if (!fileExists(path + ".class") && !fileExists(path + ".java")) return false;
  folder = path.substr(0, path.rfind('/'));
  return true;
}

Class* JavaMachine::findClass(const char* requested, bool quiet) {
  if (!requested) return nullptr;
  // Arrays have no file of their own and are built in memory, so they leave before the path is
  // formed.
  if (requested[0] == '[') return getArrayClass(requested);
  std::string name = plainName(requested);
  if (Class* c = getLoadedClass(name.c_str())) return c;
  Class* loaded = nullptr;
  std::string folder;
  if (classFolder(name.c_str(), folder)) loaded = loadClass(folder, simpleName(name), true);
  if (!loaded) {
    if (quiet) return nullptr;
    // Outside a compilation compileLine is negative and the miss is a runtime error, which may
    // return; during one it is fatal and carries the source position.
    if (compileLine < 0) {
      error("Class not found: %s", reported(name).c_str());
      return nullptr;
    }
    vmFatal({"Class not found: ", name, compilePosition()});
  }
  // A file system that ignores letter case can deliver "p.A" for "p.a". The class is still
  // returned if error comes back.
  if (loaded->name() != name)
    error("Class name error; capitalization different! requested: %s, found %s", reported(name).c_str(),
          loaded->name().c_str());
  return loaded;
}

Class* JavaMachine::findClassInFolder(const char* folder, const char* simple) {
  // The folder becomes part of the class name, so it is given relative and without "./": "p" and
  // "Safe" make "p.Safe", whereas "./p" would make "..p.Safe" and be refused.
  std::string name = folder;
  for (char& ch : name)
    if (ch == '\\' || ch == '/') ch = '.';
  name += std::string(".") + simple;
  if (Class* c = getLoadedClass(name.c_str())) return c;
  if (!isSafeClassName(name)) {
    error("Class not found: %s", reported(name).c_str());
    return nullptr;
  }
  std::string path = folder;
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  return loadClass(path, simple, true);
}

Class* JavaMachine::loadClass(const std::string& folder, const std::string& simple, bool compile) {
  std::vector<uint8_t> image;
  // The compiler is asked first when compile is set; an empty image from it means that the class
  // file is to be read instead. If that fails too, a compiling caller gets a fatal stop and the
  // others null.
  if (compile) image = compileSource(folder, simple);
  if (image.empty()) {
    std::string path = folder + "/" + simple + ".class";
    if (!loadFile(path, image)) {
      if (compile) vmFatal({"JavaMachine::loadClass: failed to load ", path});
      return nullptr;
    }
  }
  return addClass(image.data(), image.size());
}

Class* JavaMachine::addClass(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<CCD>> ccds;
  if (!readClassImage(data, size, ccds)) return nullptr;
  Class* first = nullptr;
  for (auto& c : ccds) {
    // Texts are replaced while the descriptor is still held here, since enterClass takes it over.
    resolveLocale(*c);
    Class* k = enterClass(std::move(c));
    // The first class of an image is the outer one. An outer class set earlier is kept, and the
    // comparison with first stops a class that occurs twice from becoming its own outer class.
    if (!first) first = k;
    else if (!k->outerClass && k != first) k->outerClass = first;
  }
  return first;
}

Class* JavaMachine::enterClass(std::unique_ptr<CCD> c) {
  // A class loaded again (a name reached in another letter case) keeps its first load.
  if (Class* existing = getLoadedClass(c->name.c_str())) return existing;
  std::string type = c->name[0] == '[' ? arrayTypeText(c->name) : "L" + c->name + ";";
  // Class receives the type text as a bare pointer, so it gets the interned text and not that of
  // the local string.
  const char* typeText = names_.intern(type.c_str());
  auto k = std::make_unique<Class>(*this, std::move(c), typeText);
  Class* raw = k.get();
  // The table holds a plain pointer; ownership goes to classes_ on the next line.
  classTable_.insert(classHash(raw->name().c_str()), raw);
  classes_.push_back(std::move(k));
  return raw;
}

Class* JavaMachine::getArrayClass(const char* requested) {
  if (!requested || requested[0] != '[')
    vmFatal({"JVM::getArrayClass(", requested ? requested : "", "): invalid argument", compilePosition()});
  // "[Ljava.lang.String;" and "[java.lang.String" are both brought to the second form before the
  // lookup, so one array class serves both spellings.
  std::string name = requested;
  if (name.size() > kMaxReportedName) {
    error("Class not found: %s", reported(name).c_str());
    return nullptr;
  }
  size_t dims = name.find_first_not_of('[');
  std::string element = dims == std::string::npos ? std::string() : plainName(name.c_str() + dims);
  name = name.substr(0, dims == std::string::npos ? name.size() : dims) + element;
  if (Class* c = getLoadedClass(name.c_str())) return c;
  // The descriptor is made up by hand: java.lang.Object as superclass and one instance field,
  // "length", of type I.
  auto c = std::make_unique<CCD>();
  c->name = name;
  c->thisClass = uint32_t(c->pool.addClass(uint32_t(c->pool.addText(name.data(), int(name.size())))));
  c->superClass = uint32_t(c->pool.addClass(uint32_t(c->pool.addText("java.lang.Object", 16))));
  FieldRecord length;
  length.flags = 0x0011;
  length.name = uint32_t(c->pool.addText("length", 6));
  length.type = uint32_t(c->pool.addText("I", 1));
  c->instanceFields.push_back(length);
  // An element class of a file being compiled has no class file yet: its kind
  // comes from the compile list.
  if (element.size() > 1) {
    if (const CCD* compiling = findCompiling(element.c_str())) {
      c->kind = compiling->kind;
    } else {
      // Loading the element may fail without a fatal stop, and the array then counts as kind 0.
      // The kind matters because classDistance refuses to compare unlike kinds.
      Class* e = findClass(element.c_str());
      c->kind = e ? e->kind : 0;
    }
  }
  return enterClass(std::move(c));
}

// Does not return null, and callers use the result unchecked: a name found neither on the compile
// list nor by loading is fatal.
CCD* JavaMachine::findDescriptor(const char* requested) {
  std::string name = plainName(requested);
  if (CCD* c = findCompiling(name.c_str())) return c;
  // Loading can start the compilation of another source, so the position is put back before it is
  // used for a message here.
  int32_t line = compileLine;
  std::string file = compileFile;
  Class* k = findClass(requested, true);
  compileLine = line;
  compileFile = file;
  if (!k) vmFatal({"Cannot parse class \"", name, "\"", compilePosition()});
  return &k->descriptor();
}

Class* JavaMachine::classOfEntry(ConstantPool& pool, uint32_t index) {
  PoolEntry* e = pool.entry(index);
  if (!e || e->kind != kPoolClass) return nullptr;
  // A class once found is kept in the entry. A failed lookup leaves it null and is tried again on
  // the next call.
  if (!e->resolvedClass) e->resolvedClass = findClass(pool.text(e->a));
  return e->resolvedClass;
}

CCD* JavaMachine::descriptorOfEntry(ConstantPool& pool, uint32_t index) {
  const char* name = pool.className(index);
  return name ? findDescriptor(name) : nullptr;
}

// Gives a method index, or a field's slot with kStaticMethodBit added when it is static, so a
// static field in slot 1 gives 1 | kStaticMethodBit. Fields are matched by name alone. Results
// below zero do not count as resolved and are worked out again.
int32_t JavaMachine::resolveMember(ConstantPool& pool, uint32_t index) {
  PoolEntry* e = pool.entry(index);
  if (!e || e->kind != kPoolMember) return -1;
  if (e->resolvedMember >= 0) return e->resolvedMember;
  Class* owner = classOfEntry(pool, e->a);
  const PoolEntry* nat = pool.entry(e->b);
  if (!owner || !nat) return -1;
  const char* name = pool.text(nat->a);
  const char* descriptor = pool.text(nat->b);
  int32_t result = -1;
  if (descriptor[0] == '(') {
    result = owner->getMethodIndex(name, descriptor);
  } else if (const FieldRecord* f = owner->findField(name)) {
    result = f->slot | (f->flags & kFlagStatic ? kStaticMethodBit : 0);
  }
  if (result < 0)
    error("Referenced field '%s' no longer exists in class '%s'. Recompile all classes if possible!", name,
          owner->name().c_str());
  e->resolvedMember = result;
  return result;
}

std::vector<const CCD*> JavaMachine::directSupertypes(const CCD& c) {
  std::vector<const CCD*> out;
  if (const CCD* super = superDescriptor(c)) out.push_back(super);
  for (uint32_t i : c.interfaces)
    if (const char* n = c.pool.className(i)) out.push_back(findDescriptor(n));
  // An interface's values are objects too, one step beyond the interface.
  if (c.kind == 1 && c.name != kObjectName) out.push_back(findDescriptor(kObjectName));
  return out;
}

// Counts the most steps from a up to d, or -1 if d is not reached. The map keeps finished answers
// for this one d, so it must not be reused for another target.
int JavaMachine::longestPath(const CCD& a, const CCD& d, std::map<const CCD*, int>& known, int depth) {
  if (a.name == d.name) return 0;
  auto at = known.find(&a);
  if (at != known.end()) return at->second;
  // Marked first, so that a circle among damaged files is cut where it closes.
  known[&a] = -1;
  int best = -1;
  if (depth < kMaxChainSteps)
    for (const CCD* s : directSupertypes(a)) {
      int k = longestPath(*s, d, known, depth + 1);
      if (k >= 0) best = std::max(best, k + 1);
    }
  known[&a] = best;
  return best;
}

// The longest chain of supertype steps orders the supertypes as Java's most specific
// choice does: a subtype of a supertype is always fewer steps away than the supertype.
int JavaMachine::supertypeDistance(const CCD& a, const CCD& d) {
  std::map<const CCD*, int> known;
  int steps = longestPath(a, d, known, 0);
  // With C extends A, A implements J and J extends I, the longest way from C to java.lang.Object
  // is C, A, J, I, Object: four steps, so 104. The 100 lets a call with one conversion outrank one
  // with two while the steps stay below 100.
  return steps < 0 ? -1 : steps == 0 ? 0 : 100 + steps;
}

int JavaMachine::classDistance(const CCD& a, const CCD& d) {
  // A class and an interface are not comparable here; implementsInterface and referenceDistance
  // cover that pair.
  if (a.kind != d.kind) return -1;
  if (a.kind == 1 && a.name[0] != '[' && d.name[0] != '[') return supertypeDistance(a, d);
  return chainDistance(a, d);
}

// Arrays by their elements, else up the superclass chain (an array's is
// java.lang.Object).
int JavaMachine::chainDistance(const CCD& a, const CCD& d) {
  size_t common = 0;
  while (common < a.name.size() && common < d.name.size() && a.name[common] == '[' && d.name[common] == '[')
    ++common;
  if (common > 0) {
    std::string ra = a.name.substr(common), rd = d.name.substr(common);
    if (ra == rd) return 0;
    // "[p.B" against "[p.A" is decided by the two elements. Primitive elements, or brackets left
    // on one side, fall through to the chain, where an array matches only its own name or
    // java.lang.Object.
    bool classElements = ra.size() > 1 && rd.size() > 1 && ra[0] != '[' && rd[0] != '[';
    if (classElements) return referenceDistance(*findDescriptor(ra.c_str()), *findDescriptor(rd.c_str()));
  }
  int steps = 0;
  for (const CCD* k = &a; k && steps < kMaxChainSteps; ++steps, k = superDescriptor(*k))
    if (k->name == d.name) return steps == 0 ? 0 : 100 + steps;
  return -1;
}

// Unlike classDistance it does not compare kinds, so a class can be measured against an interface.
int JavaMachine::referenceDistance(const CCD& a, const CCD& d) {
  if (a.name[0] == '[' || d.name[0] == '[') return chainDistance(a, d);
  return supertypeDistance(a, d);
}

bool JavaMachine::implementsInterface(const CCD& c, const CCD& iface) {
  if (c.kind != 0 || iface.kind != 1) vmFatal({"CCD::implements: class/interface mismatch error"});
  int steps = 0;
  for (const CCD* k = &c; k && steps < kMaxChainSteps; ++steps, k = superDescriptor(*k)) {
    for (size_t i = k->interfaces.size(); i-- > 0;) {
      const CCD* listed = findDescriptor(k->pool.className(k->interfaces[i]));
      // The second test covers interfaces that the listed one extends.
      if (listed->name == iface.name || classDistance(*listed, iface) >= 0) return true;
    }
  }
  return false;
}

// Rates one argument against one parameter: 0 for the same type, -1 for no fit, 100 or more for a
// conversion.
int JavaMachine::parameterScore(const std::string& declared, const std::string& requested) {
  if (declared == requested) return 0;
  // An int costs 101 as a float but 100 as a String, so with h(F) and h(String) an int argument
  // picks the String.
  if (declared == "F") return requested == "I" ? 101 : -1;
  if (declared == "I") return requested == "F" ? 100 : -1;
  if (!isReferenceType(declared)) return -1;
  if (requested == "I" || requested == "F") {
    if (declared == "Ljava.lang.String;") return 100;
    const CCD* d = findDescriptor(declared.c_str());
    const CCD* s = findDescriptor("java.lang.String");
    return d->kind == 0 && classDistance(*d, *s) >= 0 ? 100 : -1;
  }
  // The type with an empty class name fits each reference parameter equally. It must be caught
  // before the distance is asked for, as it names no class to look up.
  if (requested == "L;") return 100;
  if (!isReferenceType(requested)) return -1;
  return referenceDistance(*findDescriptor(requested.c_str()), *findDescriptor(declared.c_str()));
}

// The classes of the chain first, then every interface they implement, nearest
// first (breadth first in listed order); an interface ends with java.lang.Object.
std::vector<const CCD*> JavaMachine::lookupOrder(const CCD& start) {
  std::vector<const CCD*> order;
  std::set<std::string> seen;
  auto add = [&](const CCD* c) {
    if (c && seen.insert(c->name).second) order.push_back(c);
  };
  int steps = 0;
  for (const CCD* c = &start; c && steps < kMaxChainSteps; ++steps, c = superDescriptor(*c)) add(c);
  // Indexed because add appends to the list being walked, which may move its storage. The set of
  // seen names ends the walk even if interfaces list each other.
  for (size_t i = 0; i < order.size(); ++i)
    for (uint32_t entry : order[i]->interfaces)
      if (const char* n = order[i]->pool.className(entry)) add(findDescriptor(n));
  if (start.kind == 1) add(findDescriptor(kObjectName));
  return order;
}

const MethodRecord* JavaMachine::getMethod(const CCD& start, const char* name, const char* requested,
                                           const CCD** foundIn) {
  // Only parameters take part in the choice; the return type is not compared.
  std::vector<std::string> want = parameterTypes(requested);
  const MethodRecord* best = nullptr;
  const CCD* bestClass = nullptr;
  int bestScore = 1000000;
  int tieScore = -1;
  const CCD* tieClass = nullptr;
  int last = -1;
  // Constructors are not inherited, so only the starting class is searched for them.
  bool constructor = !std::strcmp(name, "<init>");
  for (const CCD* c : constructor ? std::vector<const CCD*>{&start} : lookupOrder(start)) {
    // A pool without the name as a text cannot belong to a class that declares such a method,
    // which spares the scan of both lists.
    if (c->pool.findText(name) >= 0) {
      for (const auto* list : {&c->staticMethods, &c->instanceMethods}) {
        for (size_t i = list->size(); i-- > 0;) {
          const MethodRecord& m = (*list)[i];
          if (std::strcmp(c->text(m.name), name)) continue;
          std::vector<std::string> have = parameterTypes(c->text(m.descriptor));
          int score = have.size() == want.size() ? 0 : -1;
          for (size_t p = 0; score >= 0 && p < have.size(); ++p) {
            int s = parameterScore(have[p], want[p]);
            score = s < 0 ? -1 : score + s;
          }
          last = score;
          if (score == 0) {
            best = &m, bestClass = c, bestScore = 0;
            break;
          }
          // Only a strictly lower score replaces the best, so on equal scores the class earlier in
          // the lookup order keeps the call.
          if (score > 0 && score < bestScore) best = &m, bestClass = c, bestScore = score;
          else if (score > 0 && score == bestScore) tieScore = score, tieClass = c;
        }
      }
    }
    if (constructor || last == 0) break;
  }
  // Ambiguous only if the tie has the final best score and lies in the same class. An int pair
  // against (IF) and (FI) scores 101 twice and stops here; a tie from a farther class does not.
  if (best && tieScore == bestScore && tieClass == bestClass)
    vmFatal({"Class::getMethod: more matching methods found", compilePosition()});
  if (foundIn) *foundIn = best ? bestClass : nullptr;
  return best;
}

}  // namespace script
