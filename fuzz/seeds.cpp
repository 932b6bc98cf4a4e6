// fuzz_seeds OUT SAMPLE CLASSES SOURCES...: writes the seed corpus of every fuzz
// target into OUT/<target>/, made by the project's own writers: packs and manifests
// by the pack tools, class files by the compiler (CLASSES holds its output), zip
// archives, FLZD blocks, JPEGs and crash dumps by their writers. SAMPLE is the
// sample folder (its manifest); SOURCES are folders of script sources.
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/replay_manager.h"
#include "game/vehicle_replay_frame.h"
#include "host/crash/minidump.h"
#include "platform/flzd.h"
#include "platform/jpeg.h"
#include "host/gfxu/decoders.h"
#include "host/gfxu/shader_calls.h"
#include "host/gfxu/test_writers.h"
#include "platform/endian.h"
#include "platform/file.h"
#include "platform/zip_test_writer.h"
#include "testsupport/video/ogg_writer.h"
#include "testsupport/video/roq_writer.h"
#include "tools/meshwriter/collision_mesh_writer.h"
#include "tools/rpk/game_data.h"
#include "tools/rpk/manifest.h"
#include "render/materials/material_form_writer.h"
#include "resources/node_creation.h"
#include "resources/resource_engine.h"
#include "script/natives/resource_data_file.h"
#include "tools/cardrive/drive_schedule.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// main sets this once, before the first seed is written, and seed() puts every target folder below
// it.
fs::path gOut;
// A failure does not stop the run. It is counted here, and main turns a count above zero into exit
// status 1, so one run reports as many problems as it can.
int gFailures = 0;

// Only prints and counts, then returns. A caller whose next step needs the failed result has to
// skip that step itself, as the manifest and JPEG loops do with continue.
void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
  ++gFailures;
}

// Makes the target's folder on first use and writes the bytes as they are. Opening truncates, so
// two seeds of one target with the same name would leave only the later one; names must differ
// within a target. A file that does not open is caught by the check after the write, because
// writing to a failed stream does nothing but keep it failed.
void seed(const std::string& target, const std::string& name, const void* data, size_t size) {
  fs::create_directories(gOut / target);
  std::ofstream out(gOut / target / name, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) fail("cannot write " + target + "/" + name);
}
// Takes the length from the string, so zero bytes inside it or at its front are kept and no
// terminator is added. A bare literal argument is first turned into a string and so ends at its
// first zero.
void seed(const std::string& target, const std::string& name, const std::string& text) {
  seed(target, name, text.data(), text.size());
}

// Binary mode keeps line ends and zero bytes unchanged, which is why class files and zip archives
// are read with it too. A file that cannot be opened gives an empty string and no failure is
// counted.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Small manifests beside the sample's, each reaching another part of the reader.
const char* const kManifests[] = {
    ("node 1 type=RESTYPE_GAME name=gametypes\n"
     "node 2 parent=1 type=RESTYPE_GAME name=java.game.Car\n"
     "> class java.game.Car\n"),
    ("dep sound.rpk first=1 last=9\n"
     "dep other.rpk second\n"
     "node 4 type=INSTANCE_GAME flags=0x11 bounds=1,2,3,40,50,60 name=world\n"
     "node 7 type=RESOURCE_MESH name=mesh\n"
     "> mesh data\n"
     "node 9 parent=7 type=RESOURCE_MESH hex=0001020304\n"
     "node 0x10007 type=RESOURCE_TEXTURE\n"),
    ("node 3 type=RESTYPE_SOURCEFILE name=\"a \\\"quoted\\\" \\x41\"\n"
     "> sourcefile data/cars.txt\n"),
    ("node 1 type=RESTYPE_RENDER_CAMERA\n> aov 60\n> fog_color 1 0.5 0 2\n> occlusion 1\n"
     "node 2 type=RESTYPE_RENDER_LIGHT\n> type fakespot_ref\n> diffuse 1 0.2 0.4 0.6\n> lit_dynamic 0\n"
     "> lf_texture 5\n> lf_glow_color 2 0.5 -1 1\n> plane 0 1 0 0\n"
     "node 3 type=RESTYPE_MAX\n> priority 2\n> left 0.5\n> width 0.5\n"
     "node 4 type=RESTYPE_ZONE\n> radius 3\n> sensitivity 0.5\n"
     "node 5 type=RESOURCE_TEXTURE\n"
     "node 6 type=RESTYPE_RENDERERLIST\n> entries 1\n"),
    ("node 1 type=RESTYPE_RENDER_OBJECT\n> mesh 3\n> texture 4\n> texture 4\n> skeleton data/body.skel\n"
     "> shd_texture 4\n> shd_center 1 2 3\n> shd_vup 0 0 0\n> shd_radiosity 1\n> sprite glow\n> lod_amp 2\n"
     "chunk PSYS hex=0102\nchunk SKID hex=03\nchunk SKEL hex=040506\n"
     "node 2 type=INSTANCE_RENDER\n> rendertype 1\n> animation 5\n> bone 6 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n"
     "> bone 6 2 0 0 0\n> shadowsphere 1 2 3 4\n"
     "node 3 type=RESOURCE_MESH\nchunk ISCX hex=01\n"
     "node 4 type=RESOURCE_TEXTURE\n"
     "node 5 type=RESTYPE_SOURCEFILE\n"
     "node 6 type=INSTANCE_PHYSICS\n"),
};

// Each text becomes a manifest seed and, once compiled, a pack seed with the same number. The
// manifest is written before compiling, so it stays in the corpus even when its pack fails.
void packsAndManifests(const fs::path& sample) {
  std::vector<std::string> manifests(std::begin(kManifests), std::end(kManifests));
  // The sample's manifest goes last, after the five texts above, so it gets number 5 and the
  // numbers of the others do not depend on it.
  manifests.push_back(readText(sample / "system.manifest"));
  for (size_t i = 0; i < manifests.size(); ++i) {
    std::string name = std::to_string(i);
    seed("manifest", name + ".manifest", manifests[i]);
    rpk::PackWriter writer;
    std::string error;
    Bytes pack;
    // build() runs only when the manifest compiled, so the error text comes from whichever of the
    // two steps failed first.
    if (!rpk::compileManifest(manifests[i], sample.string(), writer, &error) || !writer.build(pack, &error)) {
      fail("manifest " + name + ": " + error);
      continue;
    }
    seed("pack", name + ".rpk", pack.data(), pack.size());
  }
  // The file= form is seeded as text only. It is not compiled here, so data.bin and sub/more.bin
  // need not exist in the sample and there is no matching pack.
  seed("manifest", "file.manifest", "node 5 type=RESOURCE_MESH file=data.bin\nnode 6 type=RESOURCE_MESH file=sub/more.bin\n");
}

void classFilesAndSources(const fs::path& classes, const std::vector<fs::path>& sources) {
  // Does two jobs: it numbers the seeds, so equal file names in different folders do not collide,
  // and it shows afterwards whether anything was found.
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(classes)) {
    if (e.path().extension() == ".class") {
      std::string bytes = readText(e.path());
      seed("class_file", std::to_string(n++) + ".class", bytes);
    }
  }
  // CLASSES must hold at least one class file, since an empty folder points to a wrong argument.
  // Script sources get no such check, because main lets the caller name no source folder at all.
  if (n == 0) fail("no class files in " + classes.string());
  // The numbering restarts for the other target but then runs on across all the source folders, so
  // two folders cannot overwrite each other's seeds.
  n = 0;
  for (const fs::path& folder : sources) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.path().extension() == ".java") seed("script_source", std::to_string(n++) + ".java", readText(e.path()));
    }
  }
}

// Packs a text into a block of its own. The buffer starts with room for the header, twice the text
// and 16 bytes more, and is then cut to the length LZW_pack returns.
Bytes flzd(const std::string& text, int width) {
  Bytes block(kFlzdHeaderSize + text.size() * 2 + 16);
  int n = LZW_pack(text.data(), int(text.size()), block.data(), int(block.size()), width);
  if (n < 0) fail("FLZD packing failed");
  // A negative result is an error. Cast straight to size_t it would ask for an enormous block, so
  // it becomes an empty one instead.
  block.resize(size_t(n > 0 ? n : 0));
  return block;
}

// Gives repetitive text of exactly the size asked for, the same on every run. Whole lines are
// added until there is enough and the rest is cut off, so the last line may be partial: for 400,
// ten lines of 26 characters and five of 27 make 395, and the text ends in "node ".
std::string textLike(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "node " + std::to_string(i % 97) + " type=RESOURCE_MESH\n";
  text.resize(size);
  return text;
}

void flzdAndZips() {
  // Both end widths are included, and the text grows by 600 characters for each step in width.
  for (int width = kFlzdMinWidth; width <= kFlzdMaxWidth; ++width) {
    Bytes block = flzd(textLike(size_t(600 * width)), width);
    seed("flzd", "w" + std::to_string(width) + ".flzd", block.data(), block.size());
  }
  // This block becomes a member of the archive below, so the zip seed also holds a file that is
  // itself FLZD packed, beside a plain one and an empty one.
  Bytes packed = flzd(textLike(3000), kFlzdClassWidth);
  std::vector<std::pair<std::string, std::string>> entries = {
      {"cars.txt", textLike(400)},
      {"empty.txt", ""},
      {"data/packed.bin", std::string(packed.begin(), packed.end())},
  };
  // The writer needs a real file, so the archive is made in the working folder, read back as a
  // seed and then removed.
  if (!crvn::test::writeZip("seed.zip", entries)) fail("cannot write a zip archive");
  seed("zip_overlay", "deflated.zip", readText("seed.zip"));
  fs::remove("seed.zip");
}

// Builds an uncompressed picture as the JPEG encoder takes it: a header that opens with six
// little-endian words (format, total size, width, height, offset of the pixels, size of the
// pixels), then the pixels.
Bytes rawImage(uint32_t format, uint32_t width, uint32_t height) {
  // The low two bits of the format tell grey, with one byte a pixel, from colour, with three. A 16
  // x 8 colour picture therefore has 16 * 8 * 3 = 384 bytes after the header.
  uint32_t step = (format & 3) == kRawImageGrey ? 1 : 3;
  Bytes image(kRawImageHeaderSize + size_t{width} * height * step);
  WriteU32LE(image.data() + 0, format);
  WriteU32LE(image.data() + 4, uint32_t(image.size()));
  WriteU32LE(image.data() + 8, width);
  WriteU32LE(image.data() + 12, height);
  WriteU32LE(image.data() + 16, kRawImageHeaderSize);
  WriteU32LE(image.data() + 20, uint32_t(image.size() - kRawImageHeaderSize));
  // Fills the pixels with a computed pattern, so the seed is the same on each run without a
  // picture file to read.
  for (size_t i = kRawImageHeaderSize; i < image.size(); ++i) image[i] = uint8_t(i * 7 / 5);
  return image;
}

void jpegs() {
  struct Case {
    uint32_t format, width, height;
    int quality;
  };
  // Sizes such as 9 x 17 and 33 x 2 are not multiples of JPEG's 8 x 8 blocks, so these files have
  // partly filled blocks at their edges. Both pixel formats and a high, a middle and a low quality
  // are covered.
  for (Case c : {Case{kRawImageColour, 16, 8, 90}, Case{kRawImageGrey, 9, 17, 50}, Case{kRawImageColour, 33, 2, 10}}) {
    Bytes image = rawImage(c.format, c.width, c.height);
    Bytes jpeg(64 << 10);
    // Goes in as the room in the buffer and comes back as the length of the JPEG. The buffer
    // itself keeps its 64 KiB, so only this many bytes of it are the seed.
    size_t size = jpeg.size();
    if (JpegCodec::encode(jpeg.data(), &size, image.data(), image.size(), c.quality) != 0) {
      fail("JPEG encoding failed");
      continue;
    }
    seed("jpeg", std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg", jpeg.data(), size);
  }
}

// A dump of this thread with a short stack, so that the seed stays small.
void crashDumps() {
  // The dump goes to a file in memory that has no name in the file system and goes away once it is
  // closed.
  int fd = memfd_create("dump", 0);
  if (fd < 0) return fail("memfd_create failed");
  ucontext_t uc;
  getcontext(&uc);
  host::crash::ThreadContext context;
  host::crash::contextFromUcontext(uc, context);
  uint8_t stack[256] = {1, 2, 3};
  // The captured stack pointer is replaced by the start of the small buffer, and the bounds below
  // cover exactly its 256 bytes. Both have to change together: the real stack pointer would lie
  // outside these bounds.
  context.gpr[host::crash::kRsp] = reinterpret_cast<uintptr_t>(stack);
  host::crash::StackBounds bounds{reinterpret_cast<uintptr_t>(stack), reinterpret_cast<uintptr_t>(stack) + sizeof stack};
  host::crash::ExceptionRecord record;
  record.code = 0xC0000005;
  // The record names the instruction address just captured, so the exception and the thread's
  // registers agree.
  record.address = context.rip;
  {
    host::crash::MinidumpWriter writer(fd);
    writer.writeThread(4321, context, bounds, &record);
    writer.writeSystemInfo();
    writer.writeMemoryInfo();
    const char diag[] = "\n>>>>> diag.log <<<<<\nTime= 2026.12.17 1:2:3\r\n\r\n";
    // sizeof counts the terminating zero, so the comment is stored with it.
    writer.writeComment(diag, sizeof diag);
    if (!writer.finish(1797442173)) fail("the dump writer failed");
  }
  // The writer's block has ended by now. Seeking to the end gives the dump's length, and pread
  // then reads from offset 0 whatever the file position is, so no seek back is needed.
  std::string bytes(size_t(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) fail("cannot read the dump back");
  close(fd);
  seed("crash_dump", "thread.dmp", bytes);
}

void scanTexts() {
  const char* const texts[] = {"sourcefile data/cars.txt", "12", "-3.25", "0x1F", " 7.5e3", "abc def"};
  int n = 0;
  for (const char* t : texts) seed("scan", std::to_string(n++) + ".txt", t);
  const char16_t wide[] = u"-42 3.5";
  // Leaves out the terminator: seven characters of two bytes make 14 bytes. The scan target joins
  // each pair with the low byte first, which matches how a little-endian machine stores them here.
  seed("scan", "wide.txt", wide, sizeof wide - sizeof wide[0]);
}

// Small images of each decoder's kinds: origins, RLE, palettes, alpha, DXT levels and
// a cube.
void images() {
  using namespace host::gfxu;
  // The image writers return their own byte type, so this passes pointer and size on to seed().
  auto put = [](const std::string& target, const std::string& name, const test::Bytes& b) {
    seed(target, name, b.data(), b.size());
  };
  test::Picture p = test::pattern(8, 6, true);
  test::Picture opaque = test::pattern(8, 6, false);
  put("image_tga", "plain.tga", test::writeTga(p, {}));
  put("image_tga", "rle-top.tga", test::writeTga(p, {.rle = true, .top = true}));
  put("image_tga", "palette.tga", test::writeTga(p, {.rle = true, .palette = true}));
  put("image_bmp", "bottom-up.bmp", test::writeBmp(opaque, {}));
  put("image_bmp", "top-down.bmp", test::writeBmp(opaque, {.topDown = true, .bits = 32}));
  put("image_bmp", "palette.bmp", test::writeBmp(opaque, {.palette = true}));
  put("image_png", "alpha.png", test::writePng(p, true));
  put("image_png", "opaque.png", test::writePng(opaque, false));
  // The same two pictures are given to a second target, which has its own corpus folder.
  put("frame_png", "alpha.png", test::writePng(p, true));
  put("frame_png", "opaque.png", test::writePng(opaque, false));
  // The last format is the cube, with six faces; the two compressed ones have a single face. The
  // format's name becomes the file name, so a format listed twice would overwrite its own seed.
  for (auto [format, faces] : {std::pair{host::gfx::D3DFMT_DXT1, 1u}, std::pair{host::gfx::D3DFMT_DXT5, 1u},
                               std::pair{host::gfx::D3DFMT_A8R8G8B8, 6u}}) {
    Image image;
    image.info = host::gfx::findFormat(format);
    image.width = 8;
    image.height = 8;
    // Four levels take 8 x 8 down through 4 and 2 to 1, the whole chain. The volume below needs
    // three for 4, 2 and 1.
    image.levels = 4;
    image.faces = faces;
    image.allocate();
    put("image_dds", std::string(image.info->name) + ".dds", encodeDds(image));
  }
  Image volume;
  volume.info = host::gfx::findFormat(host::gfx::D3DFMT_R5G6B5);
  volume.width = 4;
  volume.height = 4;
  volume.depth = 4;
  volume.levels = 3;
  volume.allocate();
  put("image_dds", "volume.dds", encodeDds(volume));
}

}  // namespace

void cfgTexts() {
  // Mixes both line ends, a comment, an unknown keyword and a line after EOF. The next seed ends
  // without a line break, so the reader also meets a last line closed only by the end of the text.
  seed("cfg", "table.cfg",
       "  Friction 0.8 ; front\r\nmass 1200 1 2 3\n# comment\nname 4 body/shell.cfg\nunknown 1\nEOF\nmass 9\n");
  seed("cfg", "last-line.cfg", "friction 1 2 3 4\nname 7 last");
}

// Car (first byte odd) and part definitions.
void vehicleCfgTexts() {
  // The first byte is a string of its own because a hex escape takes every hex digit that follows
  // it. Written as one literal, the b of body would be read as part of the number.
  seed("vehicle_cfg", "car.cfg",
       std::string("\x01") +
           "body 0 0 0 0 0 0 1200 box 0.9 0.3 2.1\nbone\nmass 1200\ntype 20 tyre 0.32 0 0\n"
           "wheel -0.8 0 -1.3 0 0 0 1 0 1 0 1 1 0\nspring 0.15 0.08 0.1\nratios 5 3.5 2.2 1.5 1.1 0.9 0 -3.4\n"
           "torque 3 1000:0.5 4500:1 7500:0\nbrakepower 1000 1500\nrollbar 0 1 8000 500\nwing 4 0 0.5 0 0 1 0 2\n"
           "camera 0 0.8 0.2 0 0 0 1\ncontroller 0\ndriver 0\nslot_seat 1 0 0\nslot 0 0 -1 0 0 0 101\n"
           "slottype 101\nflap 0 0 0 0 1 0 1 0 0\nosd_gear 17 0 0 0 0 1 PRND %d\nlods 2 0.3 0.6 1 3\n"
           "colors 2 1 2\nsfx_engine_up 3 5000\ndirt_texture 0 2 1 2\nai_info fast");
  // The lines after EOF are there on purpose, so that the corpus holds text behind the end mark.
  seed("vehicle_cfg", "part.cfg",
       std::string("\x02") +
           "body 0 0 0 0 0 0 10 ball 0.3\nbody 0 1 0 0 0 0 5 box 1 1 1 0.1\ntrigger\nslot 0 0 0 0 0 0 7\n"
           "attach 1 2\nslotturn 0 1 0 1 0 1\nwing 1 0 0 0 0 1 0 1\nrollbar 0 1\nlinked 1 2 3 4\n"
           "stockpart 5\nEOF\nmass 9\n");
}

// Part creation texts (first byte even) and "add_mslot" commands (odd).
void partTexts() {
  // The zero byte has to be built with a count, since a string made from a literal that begins
  // with a zero would be empty. With no bit set, the target only creates the part, here with all
  // seven fields; short.txt stops after two.
  seed("part_texts", "create.txt", std::string(1, '\0') + "1.5,2,-3,0.5,0,3.1,-2");
  seed("part_texts", "short.txt", std::string(1, '\0') + "4,5");
  // Bit 0 sends the text to the moving-slot lookup. It is also used as the creation text, as every
  // part text is, so the instance is made from words that are no numbers.
  seed("part_texts", "mslot.txt", std::string("\x01") + "add_mslot 65537 65537");
  seed("part_texts", "install.txt", std::string("\x02") + "install 0 0 1 0 0 1.5 2 3");
  seed("part_texts", "repair.txt", std::string("\x02") + "REPAIR 1");
  seed("part_texts", "bigdecal.txt", std::string("\x02") + "bigdecal 1,2 0,0,0 1,1,1 0,0,0 1 1 0 0");
  seed("part_texts", "added.txt", std::string("\x02") + "add_part 65537");
  // Bit 2 sends this as a damage text of the form "%f,%x,%d": 0.5, then hexadecimal 1a0001, which
  // is 1703937, then 3.
  seed("part_texts", "damage.txt", std::string("\x04") + "0.5,1a0001,3");
}

// Car commands, one a line.
void carCommands() {
  seed("car_commands", "assists.txt", "transmission 0x1d\nabs 2\nasr 0\nesp 1.5\ndifflock 0\nsteerhelp -1 0.5\n");
  seed("car_commands", "seats.txt", "activate 0xffff0001 0\nnext 0xffff0001\nprev 0xffff0001\ndeactivate 0xffff0001\n");
  seed("car_commands", "motion.txt", "stop\nstart\nreset\nsetvel 1,0,0,0,0,0\naddroll 4\nsetpitch 0.1\nidle\n");
  seed("car_commands", "lists.txt", "add_rollbar 0 1\nrem_rollbar 0 1 10000 500\nadd_wing 65537 1\nadd_mslot 1 1\n");
  seed("car_commands", "pickup.txt", "pickup health 50\npickup 0 all\npickup ammo\nrepair 1\nhibernate\n");
}

// Bot commands, one a line.
void botCommands() {
  seed("bot_commands", "tasks.txt", "AI_race 1,2,3 0\nAI_BeginRace 3\nAI_follow 0,0,0 5\nAI_GoToTraffic\nai_STOP\n");
  seed("bot_commands", "params.txt", "AI_level 1 0.8 3 2\nAI_params2 2 0.1 0.2 0.3 0.4 0.5 0.6\nAI_SetCatchUp 1 2 3\n");
  seed("bot_commands", "player.txt", "control 0x10001\ncamera 5\nosd 7\nlost 0x10001\nteam 3\nleave 9\n");
  seed("bot_commands", "opponents.txt", "AI_ResetOpponents 4\nAI_AddOpponent 5 1 2 3\nAI_SetOpponentParam 5 9\n");
  seed("bot_commands", "lines.txt", "AI_RaceSplineMem 1 10\nAI_ActivateSpline 2\nAI_horn 0x10\nAI_CP_missed 1,2,3 4,5,6\n");
}

// A peer's car messages (first byte even: a collision at the front, a noted one, a
// repair) and text damage lines (odd).
void carEvents() {
  // One selector byte and a 36-byte message. Offsets below are written as 1 + n, where n counts
  // from the start of the message: kind at 0, a word at 4, a float at 8 and six floats from 12,
  // which end at 12 + 24 = 36 and so fill it exactly.
  std::string hit(1 + 36, '\0');
  hit[1] = 1;
  WriteF32LE(&hit[1 + 8], 25000);
  const float point[6] = {0, 0.2f, -2.1f, 0, 0, 1};
  for (int i = 0; i < 6; ++i) WriteF32LE(&hit[1 + 12 + 4 * i], point[i]);
  seed("car_events", "collision.bin", hit);
  // Starts from the finished collision, so only the kind and the word at offset 4 differ and the
  // floats stay the same.
  std::string noted = hit;
  noted[1] = 2;
  WriteU32LE(&noted[1 + 4], 1);
  seed("car_events", "noted.bin", noted);
  // The repair is a message of a single byte, its kind.
  seed("car_events", "repair.bin", std::string(1, '\0') + "\x03");
  seed("car_events", "damage.txt", std::string("\x01") + "0.5,1a0001,-1");
}

// A car's replay data (first byte even: version, frames, a hit and a repair; and an
// old file of float frames) and a part's (odd: 32-byte frames).
void vehicleReplayData() {
  // Appends the low byte first by shifting, so the file does not depend on the byte order of the
  // machine that makes the seeds.
  const auto word = [](Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  // Copies the float's bits into an integer and writes them as a word, which keeps the value
  // exact.
  const auto real = [&](Bytes& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    word(out, bits);
  };
  // Braces make this a vector holding one byte of value 0, the selector; parentheses would make an
  // empty vector. The same goes for the 2 and the 1 that start the other two files.
  Bytes car{0};
  word(car, VehicleReplayFrame::kVersion);
  // The number of frames must match the loop below, since the events follow directly after the
  // last frame.
  word(car, 3);
  for (int i = 0; i < 3; ++i) {
    VehicleReplayFrame f;
    f.time = 0.1f * float(i);
    f.position = {float(i), 0.4f, 2.0f * float(i)};
    f.linearVelocity = {10, 0, 20};
    f.controls[1] = 127;
    f.fourBit = 1;
    f.wheelCount = 4;
    for (int w = 0; w < 4; ++w) {
      f.wheel2[w] = 0.2f;
      f.wheel3[w] = 0.3f;
      f.wheel5[w] = 3000;
      f.wheel6[w] = 1;
    }
    VehicleFrameBytes bytes;
    // encodeVehicleFrame fills the buffer and returns how many bytes it used. Only that many are
    // added, so frames follow one another without padding.
    car.insert(car.end(), bytes, bytes + encodeVehicleFrame(f, bytes));
  }
  // Two events follow. The hit is kind 3 with its time and seven floats, the repair kind 4 with a
  // time alone. With frames at 0, 0.1 and 0.2, the hit at 0.15 falls between two frames and the
  // repair at 0.2 on the last.
  word(car, 2);
  word(car, 3);
  real(car, 0.15f);
  for (float v : {4000.0f, 0.5f, 0.2f, 1.9f, 0.0f, 0.0f, -1.0f}) real(car, v);
  word(car, 4);
  real(car, 0.2f);
  seed("vehicle_replay", "car.bin", car.data(), car.size());
  Bytes old{2};
  // The old layout has no version: the first word is already the number of frames. Each frame is
  // 22 floats, 88 bytes, so the seed is 1 + 4 + 2 * 88 = 181 bytes long.
  word(old, 2);
  for (int i = 0; i < 2; ++i)
    for (int v = 0; v < 22; ++v) real(old, v == 7 ? 1.0f : v == 0 ? 0.1f * float(i) : 0.0f);
  seed("vehicle_replay", "old_car.bin", old.data(), old.size());
  Bytes part{1};
  word(part, 0x01010000);
  // Four frames of eight floats each, the first being the time, so 128 bytes follow this word.
  word(part, 4);
  for (int i = 0; i < 4; ++i)
    for (float v : {0.1f * float(i), float(i), 1.0f, 3.0f * float(i), 0.0f, 0.0f, 0.0f, 1.0f}) real(part, v);
  seed("vehicle_replay", "part.bin", part.data(), part.size());
}

// Ground .cfg texts (first byte even) and create-info records (odd).
void groundTexts() {
  seed("ground", "materials.cfg",
       std::string(1, '\0') +
           "materials 3\nmaterial 0 asphalt\nfriction 1.2\nrollres 0.01\npacdata 3 13 0.002\ntype 1\n"
           "material 1 grass\nskid_PS 0xFFFF0001 0 1 0 1 0.1 50 0.1 1 0.5\nskid_SM 0xFFFF000A 0xFF000000 0.2 3.3\n"
           "skid_SMcolor 0xFF202020\nskid_SFX 0xFFFF0001 0.9 1.1 0.1 10 1 1\nFF_effect 2 1 1 20\n"
           "tire_bump 1 0 1 0\ncollcoeff 0.5\nparams ASPHALT\npacdata 16 0 1\neof\n");
  // The explicit length of 11 covers the selector, the nine characters of the name and number, and
  // the literal's own terminator, so the record ends in a zero byte.
  seed("ground", "create_info.bin", std::string("\x01map.rpk:2", 11));
}

// A camera's creation text and its commands, one a line.
void cameraTexts() {
  seed("camera", "commands.txt",
       "0,1,5,0,0,0,0x3F,1,0,0.5,500,60,1.33\nrender 1 0 0 -1 6 1 -1\nlook 0x1 0,0,-5 0,0,-1 0.5 1\n"
       "move 0x1 0,1,3 5 0,0,0\ndist 2 10 5\nsmooth 0.1 0.2 0.3 3\nforce 1 1 1 1\naov 20 90\nzoom 40 -1\n"
       "autozoom 1 2 1 0 0.5 2 1\nangle 0 1 1 -1\nroll 0.1 0.1 1\npitch -0.3 -5 5\nspline 1 2 0 0 31 1 0\n"
       "spline_move 1 1 1\nfollow 0x1\nfog 0xFF808080 10 200\nhide 1\nactivate 0x1\ndeactivate\nsimulate 1\n");
}

// A peer's bytes on a car's node, as the car's codecs write them: two updates (the
// second 0.1 s later), a collision message and both forms of the create record.
Bytes fromHex(const std::string& text) {
  // Reads two digits to a byte, and a single digit left at the end is dropped. It is meant for the
  // literals below: stoul throws on a pair that does not begin with a number.
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

void carNetMessages() {
  const std::string update = "0000803f0000803f0000004000004040ff3fff3fff3f0000003f00000000000000000000000000000000"
                             "000080bf000000bf0000c842eb7f3f0081";
  std::string later = update;
  // Eight digits replace eight digits, so only the first four bytes change and the second update
  // keeps its length and all its other fields.
  later.replace(0, 8, "cdcc8c3f");
  const Bytes updates = fromHex("00" + update + later);
  seed("car_net", "updates.bin", updates.data(), updates.size());
  const Bytes hit = fromHex("01" "01000000" "00000000" "00000040"
                            "0000803f00000000000080bf000000000000803f00000000");
  seed("car_net", "collision.bin", hit.data(), hit.size());
  // Both create records end in these 32 bytes. The known form has only four bytes between the
  // selector and them; the first-use form puts four ff bytes in front of those four and a
  // zero-ended run of bytes after them.
  const std::string fixed = "2a0000000000803f00000040000040400000003f000000000000000061626300";
  const Bytes known = fromHex("0207000500" + fixed);
  seed("car_net", "create_known.bin", known.data(), known.size());
  const Bytes firstUse = fromHex("02ffffffff07000500636172732e72706b00" + fixed);
  seed("car_net", "create_first_use.bin", firstUse.data(), firstUse.size());
}

// A cursor's commands, one a line, with the system cursor, the left button and a pick
// that hits (first byte).
void cursorTexts() {
  // 0x0D sets bits 0, 2 and 3 and leaves bit 1 clear. The byte stands apart from the text because
  // the c of cursor is a hex digit and would be drawn into the escape.
  seed("cursor", "commands.txt",
       std::string("\x0D") + "cursor 0 0 0\nmode 3\ncolor -1\nactivate 0 0\nsens\nmove 0.5,-0.5\nrelmove 0.1,0.1\n"
                              "standby\nenable\nlock\nunlock\ndisable\naddnet\ndelnet\ndeactivate\n");
}

// An object .cfg text with every kind of component and list.
void objectTexts() {
  // There is no selector byte here: the target takes the whole input as the .cfg text. It then
  // asks for the level at 0, 0.25, 0.5, 0.75 and 1 and tries every component against each, which
  // is why the text holds components of many kinds.
  seed("object_cfg", "object.cfg",
       "bounds -1 0 -1 1 2 1\nbody 0 0.5 0 0 0 0 10 box 0.5 0.5 0.5 0.8\nfriction 0.7\nflexible 1 2 3\n"
       "body 0 1.5 0 0 0 0 2 ball 0.3\nbone\ntrigger 0 1 0 0 0 0 rodz 0.2 1\nnocollision\n"
       "render 0x1 0 0 0 0 0 0\nlod 0 1\ncolors 2 1 2\nvariations 2 0 1\nrendertypes 2 3 4\n"
       "light 0x2 0 2 0 0 0 0\nflags 68\npart 0 1 0 0 0 0 0x5\nlods 2 0.2 0.5\ndamage 20 20\n"
       "material 0 1 scrape.wav 2\npowerup nitro 5 3\ninit 3\ndamping 0.5 0.5\nsfx_loop 1 30 20 4 0.8 1\n"
       "sfx_random 2 40 5 15 6 21 1 1\nfoliage 7 50 13 4 4 8 0.6\nfoliagematerials 2 1 2\nfoliage_scale 0.5 2\n"
       "eof\n");
}

// A remote player's create info (first byte 0), player commands (1) and trigger
// creation texts (2).
void playerTriggerTexts() {
  // The length is given because the string would otherwise end at the leading zero. Seven bytes
  // are the selector, the five characters of "car 7" and the terminator, so the target's record
  // receives the name with its zero.
  seed("player_trigger", "create_info.bin", std::string("\0car 7", 7));
  seed("player_trigger", "commands.txt",
       std::string("\x01") + "control 0x10\ncontrollable 5\ncamera 7\nosd 0x3\nrenderinstance 1 2\nlost 0x10\n"
                            "leave 5\nteam 2\nviewport 9\n");
  // Without the split, the escape would swallow the first digit of the text: "\x021" is the single
  // character 0x21, and the target would lose both its selector and the first coordinate.
  seed("player_trigger", "sphere.txt", std::string("\x02") + "1,2,3,0,0,0,sphere,2.5,0,0,0,1,0");
  seed("player_trigger", "box.txt", std::string("\x02") + "0,0,0,0.5,0,0,box,1,2,3");
}

// Collision meshes in every layout the decoder reads.
void collisionMeshes() {
  using namespace meshwriter;
  // The ending of each name gives the layout version. Version 3 appears twice because its header
  // comes in two sizes, 56 and 64 bytes.
  const std::pair<const char*, Bytes> files[] = {
      {"two-blocks.v1", twoBlocksV1()},       {"cube.v2", unitCubeV2()},
      {"header56.v3", unitCubeV3(56)},        {"header64.v3", unitCubeV3(64)},
      {"two-chunks.v4", twoVertexChunksV4()}, {"no-positions.v4", noPositionsV4()}};
  for (const auto& [name, bytes] : files) seed("collision_mesh", name, bytes.data(), bytes.size());
}

// Fills three corpora: the track texts, the spline lines and the drive schedules.
void trackDescriptions(const fs::path& sample) {
  seed("racing_track", "ring.track", readText(sample / "tracks" / "ring.track"));
  seed("racing_track", "closed.track",
       "line a\nstart 0 0 0 90\nclass 3\nstraight 50 flags 0x2\narc 20 180 bank 0.1\nstraight 50\n"
       "arc 20 180\nclose\n");
  seed("racing_track", "ramps.track",
       "line a\nstart 0 0 0 0\nwidth 4 5\nstraight 30 bank 0.1 ramp 10\narc 25 180 bank -0.2 ramp 30\n"
       "straight 30\narc 25 180 bank 0.2 ramp 12\nclose\n");
  // The second line begins with 10 0 0 and 1 0 0, the third and fourth triples of the first, so
  // the two pieces join end to start. The lines differ in length, 21 numbers and 24.
  seed("spline_text", "two.line",
       "0 0 0 1 0 0 10 0 0 1 0 0 3 4 5 6 0.1 0.2 20000011 7 9\n"
       "10 0 0 1 0 0 20 0 0 0 0 1 2 2 2 2 0 0 0 1 8 8 8 8\n");
  seed("drive_schedule", "default.txt", cardrive::kDefaultSchedule);
  seed("drive_schedule", "assists.txt",
       "0 transmission 2\n+0.5 abs 1\n+0 asr 2\n+0 esp 0.5\n1 axis 50 1\nstop phase brake\n+1e1 speed -1\n12 end\n");
}

// Map chunks as the pack writer's game-object builder writes them.
void gameObjectChunks() {
  const std::vector<float> square = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
  // Two triangles that share the edge from corner 0 to corner 2 cover the square of four corners.
  const std::vector<rpk::CollisionTriangle> triangles = {{5, {0, 1, 2}}, {6, {0, 2, 3}}};
  const uint32_t info[5] = {1, 2, 3, 4, 5};
  rpk::GameObjectData map;
  map.settings({"gametype 0x35", "params a"});
  for (const char* tag : {"PHYS", "PHY2", "PHY3"}) map.collisionMesh(tag, triangles, square);
  for (const char* tag : {"POLY", "POL4", "POL5"}) {
    // POLY records take 56 bytes and those of the other two tags 24. The buffer holds two records,
    // 112 or 48 bytes, in step with the count of 2 passed after it. The tag is made a string so
    // that its text is compared and not its address.
    const uint32_t size = std::string(tag) == "POLY" ? 56 : 24;
    map.polygonGroups(tag, {{7, 0x41, Bytes(2 * size, 1), 2, {0, 1, 1}}});
  }
  map.mapInfo(info).extents({1}).subtree(0, 16);
  seed("game_object", "map.bin", map.bytes.data(), map.bytes.size());
  // Parentheses give eight zero bytes, which stand in front of the settings text.
  Bytes zero(8, 0);
  const std::string text = "gametype 1\r\nparams b\r\n....";
  zero.insert(zero.end(), text.begin(), text.end());
  seed("game_object", "zero_chunk.bin", zero.data(), zero.size());
}

// Small RoQ files with every chunk kind, and Ogg files with and without sound.
void videos() {
  roq_writer::Writer roq;
  roq.signature();
  roq.info(16, 16);
  roq.jpegFrame(16, 16, 90);
  roq.sound(false, 0x100, {1, 2, 130, 4});
  roq.codebook(4, 2, 60);
  // The codebook has to come before this frame, which draws its blocks from it. The casts are
  // needed because 0xE4 does not fit a signed char and a braced list refuses to narrow it.
  roq.vqFrame({char(0xE4), char(0x1B), 1, 2, 3, 0, 0, 1, 2, 3}, 0x0102);
  roq.sound(true, 0x1234, {5, 6, 7, 8});
  roq.jpegFrame(16, 16, 30);
  seed("video_roq", "chunks.fmv", roq.bytes.data(), roq.bytes.size());
  roq_writer::Writer indexed;
  indexed.signature();
  indexed.info(16, 16);
  // The offset is counted from the start of the file, so it has to be worked out again if anything
  // written before the frame changes size.
  indexed.index({52}, 1, 8, 1000);  // signature 8, info 16, index 28 bytes
  indexed.jpegFrame(16, 16, 120);
  seed("video_roq", "indexed.fmv", indexed.bytes.data(), indexed.bytes.size());
  // Zero channels gives the file without sound.
  for (int channels : {0, 2}) {
    std::string ogg = ogg_writer::write({.width = 32, .height = 32, .frames = 3, .channels = channels, .seconds = 0.2});
    seed("video_ogg", "sound" + std::to_string(channels) + ".ogg", ogg.data(), ogg.size());
  }
}

// Shader sources of every version, with the preprocessor and the constant table.
void shaderSources() {
  seed("shader_source", "vs20.vsh",
       "vs_2_0\n#ifdef SKIN\nconst World, c4, 4\n#endif\ndcl_position v0\ndcl_texcoord0 v1\n"
       "mova a0.x, v1.z\nm4x4 oPos, v0, c[a0.x + 4]\nmov oT0.xy, v1 // coordinates\nmov oFog, c0.x\n");
  seed("shader_source", "vs11.vsh",
       "vs_1_1\ndcl_position v0\nmov a0.x, v0.w\ndp4 oPos.x, v0, c[a0.x + 1]\nlit r1, -v0.yzxw\n");
  seed("shader_source", "ps20.psh",
       "ps_2_0\nconst Sampler0, s0\ndef c1, 1, 0.5, -2, 0\ndcl t0.xy\ndcl_2d s0\n"
       "texldp r0, t0, s0\ncmp_pp r1, -r0, c1, c0\ntexkill r1\nmov_sat oC0, r1\n");
  // With SKIN undefined the first condition fails and "#elif 1" is taken, so texcoord t0 is kept
  // while the tex line and the empty #else are dropped.
  seed("shader_source", "ps11.psh",
       "ps_1_1\n#if defined(SKIN) && !defined(FOG)\ntex t0\n#elif 1\ntexcoord t0\n#else\n#endif\n"
       "mul_x2 r0, t0_bx2, 1-v0\n+mov_sat r0.a, -v1_bias\n");
  seed("shader_source", "ps14.psh",
       "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1_dw.xyw\nphase\ntexld r2, r0\ncnd r0, r1, r2, c0\n");
}

// Shader libraries: a good one with a name stored twice, and one cut inside its last record.
void shaderLibraries() {
  // The third name repeats the first in capitals and has other text, so the library holds two
  // records whose names differ only in case.
  std::vector<shaderlib::Source> sources = {{"blur.psh", "ps_2_0\nmov oC0, c0\n"},
                                            {"blur.vsh", "vs_2_0\n"},
                                            {"BLUR.PSH", "ps_1_4\n"}};
  Bytes good = shaderlib::packLibrary(sources);
  seed("shader_library", "three.dat", good.data(), good.size());
  Bytes data = shaderlib::libraryData(sources);
  // The cut is made before packing, so the block itself is whole and unpacks; only the data inside
  // it stops early.
  data.resize(data.size() - 3);
  Bytes cut(data.size() * 2 + 64);
  cut.resize(size_t(LZW_pack(data.data(), int(data.size()), cut.data(), int(cut.size()), 12)));
  seed("shader_library", "cut.dat", cut.data(), cut.size());
}

// Linked-looking ps_2_0 code for the optimiser: moves, dead writes, texkill, comments.
void pixelShaderCode() {
  // In both sources r2 is written and not read again, which gives the optimiser a dead write to
  // find. The first also copies r0 to r1; in the second, r1 only feeds texkill and so must stay.
  const char* const sources[] = {
      "ps_2_0\nconst Sampler0, s0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov r1, r0\n"
      "mul r2, r1, c1\nmov oC0, r1\n",
      "ps_2_0\ndef c1, 0.5, 0, 0, 0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nsub r1, r0.w, c1.x\n"
      "texkill r1\nmov_sat r2.xy, -r0.yzwx\nmov oC0, r0\n",
  };
  int n = 0;
  for (const char* source : sources) {
    host::gfxu::Buffer* code = nullptr;
    host::gfxu::AssembleShader(source, uint32_t(std::strlen(source)), nullptr, nullptr, 0, &code, nullptr);
    // The assembler is given no place for its messages, so a buffer that stays null is the sign of
    // failure. The number is not used up then, and the seeds that are written count on without a
    // gap.
    if (!code) {
      fail("a pixel shader seed does not assemble");
      continue;
    }
    seed("pixel_shader_optimizer", "code" + std::to_string(n++) + ".bin", code->GetBufferPointer(),
         code->GetBufferSize());
    // Must come after seed(), which reads the code straight out of the buffer.
    code->Release();
  }
}

// Fragment files: a vertex transform with fog, a textured and modulated pixel link,
// a named link, and indexing with the address register.
void fragmentFiles() {
  // Each pair links through a shared meaning: TransformVS puts out the POSITION that FogVS takes
  // in, and TexturePS the COLOR0 that ModulatePS takes in. WorldViewProj fills c0 to c3, so
  // FogRange starts at c4.
  seed("fragment_file", "pair.fx",
       "fragment vs TransformVS\nin position, POSITION\nout clip, POSITION\nconst WorldViewProj, 4, c0\n"
       "m4x4 clip, position, WorldViewProj\nend\nfragment vs FogVS\nin clip, POSITION\nout fog, FOG\n"
       "const FogRange, 1, c4\ntemp t\nadd t.x, FogRange.y, -clip.z\nmul fog.x, t.x, FogRange.z\nend\n"
       "fragment ps TexturePS\nin uv, TEXCOORD0\nout colour, COLOR0\nsampler Sampler0, 2d, s1\n"
       "texld colour, uv, Sampler0\nend\nfragment ps ModulatePS\nin colour, COLOR0\nout result, COLOR0\n"
       "def half, 0.5, 0.5, 0.5, 1\nmul result, colour, half\nend\n");
  // The link here is the free name WorldPos. BONES expands to 3, so Bones takes c10 to c12, while
  // Projection names no register.
  seed("fragment_file", "links.fx",
       "#define BONES 3\nfragment vs SkinVS\nin position, POSITION\nin index, BLENDINDICES\n"
       "out world, WorldPos\nconst Bones, BONES, c10\nmova a0.x, index.x\n"
       "m4x3 world.xyz, position, Bones[a0.x + 1]\nend\nfragment vs ProjectVS\nin world, WorldPos\n"
       "out clip, POSITION\nconst Projection, 4\nm4x4 clip, world, Projection\nend\n");
}

// Materials with a record of every kind, and texture animations with locked, empty
// and animated entries.
void materials() {
  // The last argument is the number of records that follow and has to be kept in step with the
  // calls: eleven here, with the kind in the key's top byte running from 0 to 0x0A, and one for
  // the plain material.
  MaterialFormWriter every(21, 0x20000000, 11);
  every.one(0x0000000, 0xFF808080).f(0x1000001, {8}).f(0x2000001, {1, 2}).f(0x3000001, {1, 2, 3});
  every.f(0x4000000, {0, 1, 0, 0}).one(0x5000002, 8).texture(0x6000004, 0, 2, 3, 2, 2, 0.5f, 0);
  every.one(0x7000000, 1).name(0x8000000, "chrome").driver(0x9000000, 0x0000002, 0x0F0B0703);
  every.keyOnly(0x0A000000);
  seed("material_data", "every_kind.mat", every.bytes().data(), every.bytes().size());
  MaterialFormWriter plain(0, 0, 1);
  plain.texture(0x6000000, 0, 0, 3);
  seed("material_data", "plain.mat", plain.bytes().data(), plain.bytes().size());
  // Three entries, as announced: an animated one whose count of 2 matches its two sets of four
  // floats, a locked one, and an empty one with a count of 0.
  TextureAnimWriter anim(3);
  anim.entry(0x6000000, 0, 2, {{0, 0, 1, 1}, {0.5f, 0.25f, 2, 2}}).entry(0x6000007, 1, 4).entry(0x6000001, 0, 0);
  seed("texture_anim", "three.anim", anim.bytes().data(), anim.bytes().size());
}

// A data file's bytes, written by the data-file writer in the working folder.
Bytes dataFileBytes(const std::function<void(ResourceDataFile&)>& write) {
  {
    ResourceDataFile file;
    // Every call uses this same file name, so one call must be done with it before the next
    // begins; the file is removed once it is read.
    if (!file.open("seed.dat", 1)) fail("cannot write seed.dat");
    write(file);
    // Closed before the file is read back below, so that the bytes read are the finished file.
    file.close();
  }
  Bytes bytes;
  {
    std::ifstream in("seed.dat", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove("seed.dat");
  return bytes;
}

// Data files with every kind of value and both tables, and replay files written by
// the replay (a header, objects named by pack reference, the end chunk).
void dataAndReplayFiles() {
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  res::NodeInfo info;
  info.type = res::RESTYPE_GAME;
  // The id is made from the pack's number and index 5, so this node can be written as a reference
  // to a pack. The texture made below has no pack behind it, which gives the other way of writing
  // a reference.
  info.id = res::makeId(engine.findPack("cars.rpk"), 5);
  res::ResRef packNode;
  packNode.setNode(engine.addNode(info.id, 0, info, nullptr, nullptr));
  res::ResRef texture;
  texture.setNode(res::createTextureNode(res::ResRef(), 0, nullptr, 0));
  Bytes values = dataFileBytes([&](ResourceDataFile& f) {
    f.writeInt(42);
    f.writeFloat(0.5f);
    // A null string and a real one are both written, so the reader meets both cases.
    f.writeString(nullptr);
    f.writeString("text");
    f.writeRef(nullptr, packNode);
    f.writeRef(nullptr, texture);
  });
  seed("data_file", "values.dat", values.data(), values.size());
  const char kTextureText[] = "sourcefile pics/a.jpg\r\nflags 0x0\r\n";
  // The copy is made with the engine's own allocator because it is handed to the node, and it is
  // not freed here. The literal's terminator is left out of both the size and the copy.
  uint8_t* textureText = res::allocNodeData(sizeof kTextureText - 1);
  std::memcpy(textureText, kTextureText, sizeof kTextureText - 1);
  res::ResRef texturedFromText;
  texturedFromText.setNode(res::createTextureNode(res::ResRef(), 0, textureText, sizeof kTextureText - 1));
  res::ResRef mesh;
  mesh.setNode(res::createMeshNode(res::ResRef(), "car.msh"));
  Bytes records = dataFileBytes([&](ResourceDataFile& f) {
    f.writeRef(nullptr, texturedFromText);
    f.writeRef(nullptr, mesh);
    f.writeRef(nullptr, texture);
    f.writeRef(nullptr, packNode);
  });
  seed("data_file", "records.dat", records.data(), records.size());
  // These two handles are done with once their file is written. texture and packNode are kept
  // until the replay has been saved and cleared.
  mesh.release();
  texturedFromText.release();
  // Braces are used because parentheses would make this line declare a function.
  ReplayManager replay{res::ResRef()};
  for (int i = 0; i < 2; ++i) {
    auto* object = new ReplayObject;
    object->typeRef.setNode(packNode.target());
    replay.addObject(object);
  }
  // The replay target steps to 0.25, to half this length, 6.25, and to one past it, 13.5, so the
  // seed is played both inside and beyond its end.
  replay.length = 12.5f;
  Bytes replayFile = dataFileBytes([&](ResourceDataFile& f) { replay.save(f); });
  seed("replay_file", "two_objects.rpl", replayFile.data(), replayFile.size());
  // A replay is itself a data file, so the same bytes also serve the data-file target.
  seed("data_file", "two_objects.rpl", replayFile.data(), replayFile.size());
  // The objects refer to the pack node, so they go first, then the remaining handles, then the
  // engine that holds the nodes, and the file tables last.
  replay.clear();
  texture.release();
  packNode.release();
  engine.shutdown();
  RLCloseFiles();
}

// A font as installed: the target mutates its tables.
void fonts() {
  std::ifstream in(CRVN_DEJAVU_SANS_MONO, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty result means that the font could not be opened or holds nothing. Its path is fixed
  // when the program is built.
  if (bytes.empty()) fail("no font at " CRVN_DEJAVU_SANS_MONO);
  seed("font", "mono.ttf", bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
  // OUT, SAMPLE and CLASSES are required. With exactly those three, the list of source folders is
  // empty and no script seeds are written.
  if (argc < 4) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT SAMPLE CLASSES [SOURCES...]\n");
    return 2;
  }
  // Done before anything is packed: the FLZD and zip seeds and the shader libraries all call
  // LZW_pack.
  InitLZW();
  gOut = argv[1];
  // Everything under OUT is deleted, so that seeds from an earlier run do not linger under old
  // names. OUT must therefore be a folder kept for this corpus alone; one that does not exist yet
  // is no error.
  fs::remove_all(gOut);
  std::vector<fs::path> sources(argv + 4, argv + argc);
  packsAndManifests(argv[2]);
  classFilesAndSources(argv[3], sources);
  flzdAndZips();
  jpegs();
  crashDumps();
  scanTexts();
  images();
  cfgTexts();
  vehicleCfgTexts();
  groundTexts();
  cameraTexts();
  cursorTexts();
  carNetMessages();
  objectTexts();
  playerTriggerTexts();
  partTexts();
  carCommands();
  botCommands();
  carEvents();
  vehicleReplayData();
  trackDescriptions(argv[2]);
  collisionMeshes();
  gameObjectChunks();
  videos();
  shaderSources();
  shaderLibraries();
  pixelShaderCode();
  fragmentFiles();
  materials();
  fonts();
  dataAndReplayFiles();
  // 0 means that no failure was counted, 1 that something above failed although the other seeds
  // were still written, and 2, returned earlier, a wrong call.
  return gFailures == 0 ? 0 : 1;
}
