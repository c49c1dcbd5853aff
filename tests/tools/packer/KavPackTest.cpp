// kavpack, the program: its help and its errors, the committed example show
// packed and opened as the player opens it, and photos stored turned, for
// which it prints the [RotationState] line that turns them upright.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KavLib2/KavClasses/KavEffect.h"
#include "KavLib2/KavClasses/KavShowLocator.h"
#include "KavLib2/KavClasses/KavSource.h"
#include "KavLib2/KavViewer/KavFileAccessor.h"
#include "KavLib2/KavViewer/KavImageCache.h"
#include "KavLib2/KavViewer/KavUnpack.h"
#include "KavLib2/Zel.Exif/Exif.h"
#include "VoRav/Graphics/JpegColorSpace/vxImageLoaders.h"
#include "VoRav/vxIni.h"
#include "VoRav/vxMemoryStream.h"
#include "VoRav/vxUTF8.h"
#include "Scratch.h"

extern char** environ;

using namespace kav;
namespace fs = std::filesystem;

namespace {

const fs::path kExample = fs::path(KAV_SOURCE_DIR) / "examples" / "myshow";

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the example show in `dir`, in a folder named `name`.
fs::path CopyOfExample(const TScratch& dir, const char* name) {
  const fs::path folder = dir.Path() / name;
  fs::copy(kExample, folder, fs::copy_options::recursive);
  return folder;
}

void WriteText(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct TRun {
  int Code = -1;  // the exit code; -1 when it did not start or exit normally
  int Signal = 0;  // the signal that ended it
  std::string Out, Err;
  long PeakKb = 0;  // the most memory it held (resident, KiB)
};

// How StartKavpack starts kavpack besides its arguments.
struct TStartOptions {
  int ErrFd = -1;  // its error output; -1: the file kavpack.err
  // Soft limits (setrlimit) it starts with, as `ulimit` sets them.
  std::vector<std::pair<int, rlim_t>> Limits;
};

// Starts kavpack with the arguments (no shell), its output into files of
// `dir`, with the default action for every signal and none blocked (as from
// a terminal, whatever the test runner ignores); -1 when it did not start.
pid_t StartKavpack(const fs::path& dir, const std::vector<std::string>& args, const TStartOptions& start = {}) {
  std::vector<std::string> all{KAV_KAVPACK};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (dir / "kavpack.out").string(), err = (dir / "kavpack.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (start.ErrFd >= 0) posix_spawn_file_actions_adddup2(&actions, start.ErrFd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all_signals, none;
  sigfillset(&all_signals);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all_signals);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The child takes the limits this process has when it starts: set here
  // for the moment of the start, then set back.
  std::vector<std::pair<int, rlimit>> before;
  for (const auto& [resource, soft] : start.Limits) {
    rlimit old {};
    getrlimit(resource, &old);
    before.emplace_back(resource, old);
    rlimit limited = old;
    limited.rlim_cur = std::min(soft, old.rlim_max);
    setrlimit(resource, &limited);
  }
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  for (const auto& [resource, old] : before) setrlimit(resource, &old);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for the kavpack that StartKavpack started.
TRun WaitKavpack(const fs::path& dir, pid_t pid) {
  TRun run;
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    if (WIFEXITED(status)) run.Code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  }
  run.PeakKb = usage.ru_maxrss;
  run.Out = ReadText(dir / "kavpack.out");
  run.Err = ReadText(dir / "kavpack.err");
  return run;
}

TRun RunKavpack(const fs::path& dir, const std::vector<std::string>& args, const TStartOptions& start = {}) {
  return WaitKavpack(dir, StartKavpack(dir, args, start));
}

// The JPEG with an EXIF block that holds only the orientation code, put
// right after the start marker (an APP1 segment, Intel byte order).
std::string WithOrientation(const std::string& jpeg, uint16_t code) {
  std::string tiff("II*\0\x08\0\0\0", 8);
  tiff += std::string("\x01\0", 2);                       // one entry
  tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);     // 0x0112, SHORT, count 1
  tiff += char(code & 255), tiff += char(code >> 8), tiff += std::string(2, '\0');
  tiff += std::string(4, '\0');                           // no next directory
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const size_t length = body.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += char(length >> 8), segment += char(length & 255);
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

// The packed show opened as the player opens it.
struct TOpened {
  Ref<TKavShowLocator> Locator;
  TKavSource* Source = nullptr;
  std::u16string Error;

  explicit TOpened(const fs::path& show) {
    RegisterImageLoaders();
    Locator = LoadPackedShow(UTF8Decode(show.string()), Error);
    if (!Locator) return;
    TKavSourceSetup setup;
    setup.ProgramFile = u"/usr/bin/kavplay";
    setup.RandomSeed = 1;
    Source = Locator->GetSource(setup);
  }
  ~TOpened() { PopAllShowLocators(); }

  // The size the player gives the named picture.
  std::pair<int32_t, int32_t> PictureSize(const std::u16string& name) const {
    Ref<TImage> image = LoadImageHandle(Locator->Accessor(), name);
    return image ? std::pair{image->Width(), image->Height()} : std::pair{0, 0};
  }
};

TEST(KavPack, HelpSaysHowAndMistakesGetClearErrors) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  TRun help = RunKavpack(dir.Path(), {"--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_NE(help.Out.find("Usage: kavpack [OPTIONS] SHOW.kvshow FOLDER"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("Project.kav"), std::string::npos);
  EXPECT_NE(help.Out.find("[RotationState]"), std::string::npos);
  EXPECT_EQ(RunKavpack(dir.Path(), {"-h"}).Out, help.Out);

  TRun none = RunKavpack(dir.Path(), {});
  EXPECT_EQ(none.Code, 2);
  EXPECT_NE(none.Err.find("Usage: kavpack"), std::string::npos);
  EXPECT_EQ(RunKavpack(dir.Path(), {"--bogus", "a", "b"}).Code, 2);

  const std::string show = (dir.Path() / "out.kvshow").string();
  TRun missing = RunKavpack(dir.Path(), {show, (dir.Path() / "nowhere").string()});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_NE(missing.Err.find("nowhere\" does not exist"), std::string::npos) << missing.Err;

  WriteText(dir.Path() / "file.txt", "x");
  TRun not_folder = RunKavpack(dir.Path(), {show, (dir.Path() / "file.txt").string()});
  EXPECT_EQ(not_folder.Code, 1);
  EXPECT_NE(not_folder.Err.find("is not a folder"), std::string::npos) << not_folder.Err;

  fs::create_directories(dir.Path() / "empty" / "Photos");
  TRun no_project = RunKavpack(dir.Path(), {show, (dir.Path() / "empty").string()});
  EXPECT_EQ(no_project.Code, 1);
  EXPECT_NE(no_project.Err.find("holds no project text \"Project.kav\""), std::string::npos) << no_project.Err;
  // Project.kav in a subfolder is no project of the folder.
  WriteText(dir.Path() / "empty" / "Photos" / "Project.kav", "[Main]\n");
  EXPECT_EQ(RunKavpack(dir.Path(), {show, (dir.Path() / "empty").string()}).Code, 1);

  fs::create_directories(dir.Path() / "notes");
  WriteText(dir.Path() / "notes" / "Project.kav", "shopping list\r\nmilk\r\n");
  TRun foreign = RunKavpack(dir.Path(), {show, (dir.Path() / "notes").string()});
  EXPECT_EQ(foreign.Code, 1);
  EXPECT_NE(foreign.Err.find("no [Main] section and no slides"), std::string::npos) << foreign.Err;

  TRun into_folder = RunKavpack(dir.Path(), {dir.Path().string(), kExample.string()});
  EXPECT_EQ(into_folder.Code, 1);
  EXPECT_NE(into_folder.Err.find("is a folder"), std::string::npos) << into_folder.Err;
  EXPECT_FALSE(fs::exists(show));  // nothing is written after an error

  // A show file that cannot be written says why.
  TRun unwritable = RunKavpack(dir.Path(), {(dir.Path() / "nodir" / "new.kvshow").string(), kExample.string()});
  EXPECT_EQ(unwritable.Code, 1);
  EXPECT_NE(unwritable.Err.find("new.kvshow\": No such file or directory"), std::string::npos) << unwritable.Err;
}

TEST(KavPack, TheExampleShowPacksAndOpensAsWritten) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path show = dir.Path() / "myshow.kvshow";
  TRun run = RunKavpack(dir.Path(), {show.string(), kExample.string()});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Err, "");  // the example's photos are stored upright

  TOpened opened(show);
  ASSERT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
  ASSERT_NE(opened.Source, nullptr);
  TKavSource* source = opened.Source;
  // Four slides of 3 s, each coming in by its own kind of transition.
  constexpr int32_t kKinds[] = {kEffectDissolve, kEffectPush, kEffectMosaic, kEffectFlip};
  ASSERT_EQ(source->SlideCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(source->Slide(i).End, 3000 * (i + 1)) << i;
    double time = 0;
    float smoothline = 0;
    Ref<TKavEffect> effect = source->GetSlideEffect(i, time, smoothline);
    ASSERT_NE(effect, nullptr) << i;
    EXPECT_EQ(effect->Kind, kKinds[i]) << i;
    EXPECT_EQ(effect->VariantCount, 1) << i;
    EXPECT_EQ(time, 1000) << i;
  }
  // Written by hand without a byte-order mark, in UTF-8.
  const std::string text = ReadText(kExample / "Project.kav");
  ASSERT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  TIniList* caption = source->Ini()->FindSection(u"Slide1")->FindObject(u"Caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->ReadString(u"Text", u""), u"\"Caf\u00E9 by the sea\"");

  // The pictures load as pictures (no placeholder) and the music is there.
  EXPECT_EQ(opened.PictureSize(u"Photos\\sea.jpg"), (std::pair<int32_t, int32_t>{960, 540}));
  EXPECT_EQ(opened.PictureSize(u"Photos\\mountains.jpg"), (std::pair<int32_t, int32_t>{960, 540}));
  Ref<TStream> music = opened.Locator->Accessor()->OpenFile(u"Music\\tune.mp3");
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->GetSize(), int64_t(fs::file_size(kExample / "Music" / "tune.mp3")));
  Ref<TStream> project = opened.Locator->Accessor()->OpenFile(u"Project.kav");
  ASSERT_NE(project, nullptr);
  std::string packed(size_t(project->GetSize()), '\0');
  project->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(packed.data()), packed.size()),
                int64_t(packed.size()));
  EXPECT_EQ(packed, text);  // packed as written
}

// The line of the project text that starts with `start` (1 is the first).
int LineOf(const std::string& text, const std::string& start) {
  int line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    if (text.compare(at, start.size(), start) == 0) return line;
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return 0;
}

// Replaces the first `from` in the project text with `to`; a failure when
// the text has none.
void ChangeText(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// A copy of the example show in `dir`, in a folder named `name`, whose
// project text is the example's with each (from, to) of `changes` made by
// ChangeText in turn; `text` is that project text.
fs::path CopyOfExample(const TScratch& dir, const char* name, std::string& text,
                       std::initializer_list<std::pair<std::string, std::string>> changes) {
  const fs::path folder = CopyOfExample(dir, name);
  text = ReadText(kExample / "Project.kav");
  for (const auto& [from, to] : changes) ChangeText(text, from, to);
  WriteText(folder / "Project.kav", text);
  return folder;
}

TEST(KavPack, TheProjectIsCheckedWithItsLinesBeforeItIsPacked) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string text;
  const fs::path folder = CopyOfExample(dir, "mistakes", text,
                                        {{"ImageName=Photos\\sea.jpg", "ImageNme=Photos\\sea.jpg"},
                                         {"ref=dissolve", "ref=puhs"},
                                         {"FitMode=Cover", "FitMode=Banana"},
                                         {"opt_slidescount=4", "opt_slidescount=three"}});
  const std::string project = (folder / "Project.kav").string();
  const std::string photo = ReadText(kExample / "Photos" / "mountains.jpg");
  WriteText(folder / "Photos" / "mountains.jpg", photo.substr(0, photo.size() / 3));  // cut short

  // Warnings only: each with its line, the count, and the show is written.
  const fs::path show = dir.Path() / "mistakes.kvshow";
  TRun warned = RunKavpack(dir.Path(), {show.string(), folder.string()});
  EXPECT_EQ(warned.Code, 0) << warned.Err;
  EXPECT_TRUE(fs::exists(show));
  for (const std::string& line :
       {project + ":" + std::to_string(LineOf(text, "ImageNme=")) +
            ": warning: ImageNme: no such key (ImageName?): it is not read\n",
        project + ":" + std::to_string(LineOf(text, "ref=puhs")) + ": warning: puhs: no effect of that name\n",
        project + ":" + std::to_string(LineOf(text, "FitMode=Banana")) +
            ": warning: FitMode=Banana: not one of None, PlaceInto, Cover: the default is used\n",
        project + ":" + std::to_string(LineOf(text, "opt_slidescount=")) +
            ": warning: opt_slidescount=three: not a number of slides\n",
        project + ":" + std::to_string(LineOf(text, "ImageName=Photos\\mountains.jpg")) +
            ": warning: Photos\\mountains.jpg: the picture is cut short: only part of it is drawn\n"})
    EXPECT_NE(warned.Err.find(line), std::string::npos) << line << "in:\n" << warned.Err;
  EXPECT_NE(warned.Err.find("kavpack: 0 errors, 5 warnings\n"), std::string::npos) << warned.Err;

  // A file the project names that is not in the folder: an error, nothing written.
  fs::remove(folder / "Music" / "tune.mp3");
  const fs::path missing = dir.Path() / "missing.kvshow";
  TRun failed = RunKavpack(dir.Path(), {missing.string(), folder.string()});
  EXPECT_EQ(failed.Code, 1);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_NE(failed.Err.find(project + ":" + std::to_string(LineOf(text, "FileName=Music")) +
                            ": error: Music\\tune.mp3: no such file\n"),
            std::string::npos)
      << failed.Err;
  EXPECT_NE(failed.Err.find("kavpack: 1 error, 5 warnings: nothing written"), std::string::npos) << failed.Err;
}

// A file larger than the player reads of a deflated entry (16 GiB; a sparse
// file here) stops kavpack before it deflates anything, with the way out.
TEST(KavPack, AFileThePlayerWouldNotReadWholeStopsThePacking) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string text;
  const fs::path folder = CopyOfExample(dir, "huge", text, {});
  {
    std::ofstream(folder / "huge.bin").put('x');
  }
  fs::resize_file(folder / "huge.bin", uintmax_t(kav::kMaxInflatedEntrySize) + 1);
  const fs::path show = dir.Path() / "huge.kvshow";
  TRun run = RunKavpack(dir.Path(), {show.string(), folder.string()});
  EXPECT_EQ(run.Code, 1);
  EXPECT_FALSE(fs::exists(show));
  EXPECT_NE(run.Err.find("huge.bin\" takes 16 GiB, more than the 16 GiB the player reads of a file deflated into "
                         "a show file: store the files as they are with --method 0"),
            std::string::npos)
      << run.Err;
}

// Packs `folder` into `show`, which must go without a word.
void PackSilently(const fs::path& dir, const fs::path& show, const fs::path& folder) {
  TRun run = RunKavpack(dir, {show.string(), folder.string()});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
}

// A name in any form the folder reads (slashes, ".\", doubled separators,
// another case, the composed form of a name a Mac stored decomposed) is
// found in the show file too; a name the show file would miss although the
// folder has the file (a full path) stops the packing with its line.
TEST(KavPack, NamesAreFoundInTheShowFileAsInTheFolder) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string text;
  const fs::path folder = CopyOfExample(dir, "forms", text,
                                        {{"ImageName=Photos\\sea.jpg", "ImageName=Photos/sea.jpg"},
                                         {"ImageName=Photos\\mountains.jpg", "ImageName=.\\Photos\\mountains.jpg"},
                                         {"FileName=Music\\tune.mp3", "FileName=music\\\\TUNE.mp3"},
                                         {"ImageName=Photos\\sea.jpg", "ImageName=Photos\\Caf\xC3\xA9.jpg"}});
  fs::copy_file(kExample / "Photos" / "sea.jpg", folder / "Photos" / "Cafe\xCC\x81.jpg");  // decomposed

  const fs::path show = dir.Path() / "forms.kvshow";
  PackSilently(dir.Path(), show, folder);
  {
    TOpened opened(show);
    ASSERT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
    for (const char16_t* name : {u"Photos/sea.jpg", u".\\Photos\\mountains.jpg", u"Photos\\Caf\u00E9.jpg"})
      EXPECT_EQ(opened.PictureSize(name), (std::pair<int32_t, int32_t>{960, 540})) << UTF8Encode(name);
    Ref<TStream> music = opened.Locator->Accessor()->OpenFile(u"music\\\\TUNE.mp3");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetSize(), int64_t(fs::file_size(kExample / "Music" / "tune.mp3")));
  }

  // A full path of the folder's own photo: the folder plays it, the show
  // file cannot hold it.
  const std::string full = (folder / "Photos" / "mountains.jpg").string();
  ChangeText(text, "ImageName=.\\Photos\\mountains.jpg", "ImageName=" + full);
  WriteText(folder / "Project.kav", text);
  const fs::path lost = dir.Path() / "lost.kvshow";
  TRun failed = RunKavpack(dir.Path(), {lost.string(), folder.string()});
  EXPECT_EQ(failed.Code, 1);
  EXPECT_FALSE(fs::exists(lost));
  EXPECT_EQ(failed.Err, (folder / "Project.kav").string() + ":" + std::to_string(LineOf(text, "ImageName=" + full)) +
                            ": error: " + full +
                            ": found in the folder but not in the show file: write its path below the folder "
                            "instead: Photos\\mountains.jpg\n"
                            "kavpack: 1 error: nothing written (the show file would miss files the project names)\n");
}

// A photo stored turned is found in whichever form the project names it,
// and its [RotationState] line turns it whichever form that line writes.
TEST(KavPack, TurnedPhotosAreFoundWhateverTheFormOfTheirName) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string text;
  const fs::path folder =
      CopyOfExample(dir, "turned", text, {{"ImageName=Photos\\mountains.jpg", "ImageName=./photos/MOUNTAINS.jpg"}});
  WriteText(folder / "Photos" / "mountains.jpg", WithOrientation(ReadText(kExample / "Photos" / "mountains.jpg"), 8));
  TRun run = RunKavpack(dir.Path(), {(dir.Path() / "turned.kvshow").string(), folder.string()});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(run.Err.find("\n;\"./photos/MOUNTAINS.jpg\"=8\n"), std::string::npos) << run.Err;

  WriteText(folder / "Project.kav", text + "[RotationState]\n;\"Photos\\mountains.jpg\"=8\n");
  const fs::path fixed = dir.Path() / "fixed.kvshow";
  PackSilently(dir.Path(), fixed, folder);
  TOpened opened(fixed);
  ASSERT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
  EXPECT_EQ(opened.PictureSize(u"./photos/MOUNTAINS.jpg"), (std::pair<int32_t, int32_t>{540, 960}));
}

// The mistakes that play without an error: each gets one line with the
// line of the project text, the same line the player prints.
TEST(KavPack, EveryMistakeThatPlaysSilentlyIsSaidWithItsLine) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path folder = CopyOfExample(dir, "quiet");
  std::string text = ReadText(kExample / "Project.kav");
  const int first_guid = LineOf(text, "GUID={myshow-1-caption}");
  ChangeText(text, "object flip:Effect", "object curtling:Effect");
  ChangeText(text, "ref=push\ntime=1000", "ref=push\ntime=6000");
  ChangeText(text, "opt_slidescount=4", "opt_slidescount=51");
  ChangeText(text, "GUID={myshow-2-caption}", "GUID={myshow-1-caption}");
  text.resize(text.size() - 4);  // the last "end"
  WriteText(folder / "Project.kav", text);
  // 64 bytes changed inside a photo.
  std::string photo = ReadText(kExample / "Photos" / "sea.jpg");
  for (size_t i = photo.size() / 2, k = 0; k < 64; ++i, ++k) photo[i] = char((k * 97 + 13) % 251);
  WriteText(folder / "Photos" / "sea.jpg", photo);
  const std::string project = (folder / "Project.kav").string() + ":";

  TRun run = RunKavpack(dir.Path(), {(dir.Path() / "quiet.kvshow").string(), folder.string()});
  EXPECT_EQ(run.Code, 0) << run.Err;
  const std::string guid_line = std::to_string(LineOf(text, "GUID={myshow-1-caption}\nText=\"Up"));
  for (const std::string& line :
       {project + std::to_string(LineOf(text, "object curtling:Effect")) +
            ": warning: curtling: no transition kind of that name (curling?) and no section [effect_curtling] with "
            "its settings: slides that use it come in as a cut\n",
        project + std::to_string(LineOf(text, "time=6000")) +
            ": warning: [Slide2] TheEffect: the transition (6000 ms) is longer than its slide (3000 ms): it is cut "
            "to the slide's length and the slide is never seen still; make its time shorter than the slide\n",
        project + std::to_string(LineOf(text, "opt_slidescount=")) +
            ": warning: opt_slidescount=51: the slides go up to [Slide4] only: slides 5 to 51 are empty "
            "(opt_slidescount=4?)\n",
        project + guid_line + ": warning: GUID={myshow-1-caption}: the same GUID as the object on line " +
            std::to_string(first_guid) + ": give each object a GUID of its own\n",
        project + std::to_string(LineOf(text, "object Caption:Text\nGUID={myshow-4-caption}")) +
            ": warning: object Caption:Text: no \"end\" of its own before the end of the text: an \"end\" is "
            "missing inside it or after it, and the lines up to there belong to it\n",
        project + std::to_string(LineOf(text, "ImageName=Photos\\sea.jpg")) +
            ": warning: Photos\\sea.jpg: the picture's data is damaged (libjpeg: Corrupt JPEG data",
        // The slide that named the renamed entry.
        project + std::to_string(LineOf(text, "ref=flip")) +
            ": warning: ref=flip: flip is not in the effect list of [Main] (object TheEffect:AnEffect, line " +
            std::to_string(LineOf(text, "object TheEffect:AnEffect")) +
            "): slide 4 comes in as a cut; add an object flip:Effect with checked=1 and its settings to that list\n"})
    EXPECT_NE(run.Err.find(line), std::string::npos) << line << "in:\n" << run.Err;
  EXPECT_NE(run.Err.find("kavpack: 0 errors, 7 warnings\n"), std::string::npos) << run.Err;
}

// Values written in another form, a slide's header written twice and a
// music start past the end of its file (its length read as the player
// reads it): one warning each with the line, what it reads as and what to
// write.
TEST(KavPack, ValuesInOtherFormsAreSaidWithWhatToWrite) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string text;
  const fs::path folder = CopyOfExample(dir, "forms", text,
                                        {{"StartTime=0", "StartTime=600000"},
                                         {"Duration=12000", "Duration=18.5"},
                                         {"object flip:Effect\n", "object flip:Effect\n3dvolume=0,5\n"},
                                         {"[Slide3]", "[Slide2]"}});
  const std::string project = (folder / "Project.kav").string() + ":";
  const auto line = [&text](const std::string& start) { return std::to_string(LineOf(text, start)); };

  TRun run = RunKavpack(dir.Path(), {(dir.Path() / "forms.kvshow").string(), folder.string()});
  EXPECT_EQ(run.Code, 0) << run.Err;
  for (const std::string& said :
       {project + line("StartTime=") +
            ": warning: StartTime=600000: past the end of Music\\tune.mp3, which is 12068 ms long: the piece is "
            "silent; write a StartTime below 12068\n",
        project + line("Duration=") +
            ": warning: Duration=18.5: not a whole number of milliseconds: it reads as 0, no length: alone the piece "
            "is not heard, and before other pieces it plays on under them to the end of its file; Duration counts "
            "milliseconds: for 18.5 seconds write Duration=18500\n",
        project + line("3dvolume=") +
            ": warning: 3dvolume=0,5: not a number: the transition takes its own default for it; the decimal mark "
            "is a point: write 3dvolume=0.5\n",
        project + line("[Slide2]\n; The transition INTO this slide: Blocks of the third") +
            ": warning: [Slide2]: appears twice, lines " + line("[Slide2]") + " and " +
            line("[Slide2]\n; The transition INTO this slide: Blocks of the third") +
            ": the lines under the second header join the first's, so slide 2 shows the objects of both and slide 3 "
            "has no section of its own (rename the second [Slide3]?)\n"})
    EXPECT_NE(run.Err.find(said), std::string::npos) << said << "in:\n" << run.Err;
  EXPECT_NE(run.Err.find("kavpack: 0 errors, 4 warnings\n"), std::string::npos) << run.Err;
}

// Mistakes that left a slide, a picture or the music out without a word:
// each gives one warning with its line and what to write, the player's
// words, and the show is still written.
TEST(KavPack, WhatIsLeftOutSilentlyGetsOneLineSayingWhatToWrite) {
  struct TCase {
    const char* What;
    std::string From, To;  // the first `From` of the project text becomes `To`
    std::string At;        // the start of the line named
    std::string Said;      // after "warning: "
  };
  const TCase cases[] = {
      {"an object without its GUID line", "GUID={myshow-2-photo}\n", "",
       "object Photo:Image\nImageName=Photos\\mountains.jpg",
       "object Photo:Image: no GUID line: the object is not shown; add a line GUID= with a text no other object "
       "has, such as GUID={Photo-"},
      {"music without its Duration", "Duration=12000\n", "", "object Tune:TMusicItem",
       "object Tune:TMusicItem: no Duration line: it plays for 0 ms and is not heard; add Duration= with the "
       "milliseconds it plays, such as Duration=12000 (the length of the show)\n"},
      {"no [Times] section",
       "[Times]\nopt_slidescount=4\nopt_synchpos1=3000\nopt_synchpos2=6000\nopt_synchpos3=9000\nopt_synchpos4=12000\n",
       "", "[Slide1]",
       "[Times]: no such section: no slide has a time, so the show does not go from slide to slide; add a section "
       "[Times] with opt_slidescount=4 and opt_synchpos1 to opt_synchpos4, the time each slide ends in "
       "milliseconds\n"},
      {"[Times] without opt_slidescount", "opt_slidescount=4\n", "", "[Times]",
       "opt_slidescount: missing from [Times]: the show has no slides; add opt_slidescount=4 (the number of "
       "[SlideN] sections)\n"},
      {"a kind missing from the effect list", "object flip:Effect\nchecked=1\ndirection=0100\nend\n", "", "ref=flip",
       "ref=flip: flip is not in the effect list of [Main] (object TheEffect:AnEffect, line "},
      {"an image without its ImageName", "ImageName=Photos\\mountains.jpg\n", "",
       "object Photo:Image\nGUID={myshow-2-photo}",
       "object Photo:Image: no ImageName line: the image shows nothing; add ImageName= with the picture's path "
       "below the project folder, such as ImageName=Photos\\sea.jpg\n"},
      {"music without its FileName", "FileName=Music\\tune.mp3\n", "", "object Tune:TMusicItem",
       "object Tune:TMusicItem: no FileName line: nothing plays; add FileName= with the music's path below the "
       "project folder, such as FileName=Music\\tune.mp3\n"},
      {"a WebP picture", "", "", "ImageName=Photos\\mountains.jpg",
       "Photos\\mountains.jpg: a WebP picture, which the player does not read (it shows JPEG, PNG, GIF and BMP "
       "pictures): convert it to JPEG or PNG\n"},
  };
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string clean = ReadText(kExample / "Project.kav");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path folder = dir.Path() / "show";
    fs::remove_all(folder);
    fs::copy(kExample, folder, fs::copy_options::recursive);
    std::string text = clean;
    if (!c.From.empty()) ChangeText(text, c.From, c.To);
    else
      WriteText(folder / "Photos" / "mountains.jpg",
                std::string("RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0", 20) + std::string(24, 'x'));
    WriteText(folder / "Project.kav", text);
    const TRun run = RunKavpack(dir.Path(), {(dir.Path() / "show.kvshow").string(), folder.string()});
    EXPECT_EQ(run.Code, 0) << run.Err;
    const std::string line =
        (folder / "Project.kav").string() + ":" + std::to_string(LineOf(text, c.At)) + ": warning: " + c.Said;
    EXPECT_EQ(run.Err.rfind(line, 0), 0u) << line << "\nin:\n" << run.Err;
    EXPECT_NE(run.Err.find("\nkavpack: 0 errors, 1 warning\n"), std::string::npos) << run.Err;
  }
}

// Names the folder plays one way and the show file another, and music the
// player cannot play, said with their lines and the player's words: two
// files whose names differ only in case (as a camera and a copy name them),
// or only in the form of their accents, both named by one line; a photo
// named as the music (kavplay says it is no sound when it plays).
TEST(KavPack, AmbiguousNamesAndMusicThatIsNoSoundAreSaidWithTheirLines) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string text;
  const fs::path folder = CopyOfExample(dir, "twins", text,
                                        {{"ImageName=Photos\\sea.jpg", "ImageName=Photos\\Dsc_4711.jpg"},
                                         {"ImageName=Photos\\mountains.jpg", "ImageName=Photos\\Caf\xC3\xA9.jpg"}});
  const fs::path photos = folder / "Photos";
  fs::copy_file(photos / "sea.jpg", photos / "DSC_4711.JPG");
  fs::copy_file(photos / "mountains.jpg", photos / "dsc_4711.jpg");
  fs::copy_file(photos / "mountains.jpg", photos / "Caf\xC3\xA9.jpg");  // composed
  fs::copy_file(photos / "sea.jpg", photos / "Cafe\xCC\x81.jpg");       // decomposed
  fs::copy_file(kExample / "Photos" / "sea.jpg", folder / "Music" / "tune.mp3", fs::copy_options::overwrite_existing);
  const std::string project = (folder / "Project.kav").string() + ":";
  const auto line = [&text](const std::string& start) { return std::to_string(LineOf(text, start)); };

  const TRun run = RunKavpack(dir.Path(), {(dir.Path() / "twins.kvshow").string(), folder.string()});
  EXPECT_EQ(run.Code, 0) << run.Err;
  for (const std::string& said :
       {project + line("ImageName=Photos\\Dsc_4711.jpg") +
            ": warning: Photos\\Dsc_4711.jpg: 2 files of the folder answer to this name (their names differ only in "
            "case or in the form of their accents): Photos\\DSC_4711.JPG and Photos\\dsc_4711.jpg; kavplay may show "
            "one from the folder and another from the show file: rename all but one\n",
        project + line("ImageName=Photos\\Caf") + ": warning: Photos\\Caf\xC3\xA9.jpg: 2 files of the folder answer" +
            " to this name (their names differ only in case or in the form of their accents): Photos\\Cafe\xCC\x81.jpg " +
            "(its accents decomposed, as a Mac stores them) and Photos\\Caf\xC3\xA9.jpg (its accents composed);",
        project + line("FileName=Music\\tune.mp3") +
            ": warning: Music\\tune.mp3: not a sound the player plays (it plays MP3, Ogg Vorbis, WAV and WMA): "
            "convert it to MP3\n"})
    EXPECT_NE(run.Err.find(said), std::string::npos) << said << "\nin:\n" << run.Err;
  EXPECT_NE(run.Err.find("kavpack: 0 errors, 3 warnings\n"), std::string::npos) << run.Err;
}

TEST(KavPack, PhotosStoredTurnedAreNamedWithTheLineThatTurnsThem) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path folder = CopyOfExample(dir, "phone");
  const std::string sea = ReadText(kExample / "Photos" / "sea.jpg");
  WriteText(folder / "Photos" / "sea.jpg", WithOrientation(sea, 6));
  WriteText(folder / "Photos" / "mountains.jpg", WithOrientation(ReadText(kExample / "Photos" / "mountains.jpg"), 8));
  // Our own EXIF block reads back as the camera's.
  {
    TExif exif;
    auto stream = MakeRef<TStringStream>(WithOrientation(sea, 6));
    exif.Decode(stream.get());
    EXPECT_TRUE(exif.Found);
    EXPECT_EQ(exif.OrientationCode, 6);
  }
  // An upright photo (orientation 1) that the project does not show draws no warning.
  WriteText(folder / "Photos" / "spare.jpg", WithOrientation(sea, 1));

  const fs::path show = dir.Path() / "phone.kvshow";
  TRun run = RunKavpack(dir.Path(), {show.string(), folder.string()});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(run.Err.find("warning: the picture Photos\\sea.jpg is stored turned (EXIF orientation 6) and will "
                         "show sideways"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("\n;\"Photos\\sea.jpg\"=6\n"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("\n;\"Photos\\mountains.jpg\"=8\n"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("below a line [RotationState] at the end of Project.kav"), std::string::npos);
  EXPECT_EQ(run.Err.find("spare.jpg"), std::string::npos);
  {
    // The player keeps showing them as stored: wide, so sideways.
    TOpened opened(show);
    ASSERT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
    EXPECT_EQ(opened.PictureSize(u"Photos\\sea.jpg"), (std::pair<int32_t, int32_t>{960, 540}));
  }

  // The lines as printed, added as told, turn both upright, and the warnings stop.
  std::string lines;
  for (size_t at = run.Err.find("\n;\""); at != std::string::npos; at = run.Err.find("\n;\"", at + 1))
    lines += run.Err.substr(at + 1, run.Err.find('\n', at + 1) - at);
  WriteText(folder / "Project.kav", ReadText(folder / "Project.kav") + "[RotationState]\n" + lines);
  const fs::path fixed = dir.Path() / "fixed.kvshow";
  TRun again = RunKavpack(dir.Path(), {fixed.string(), folder.string()});
  ASSERT_EQ(again.Code, 0) << again.Err;
  EXPECT_EQ(again.Err, "");
  TOpened opened(fixed);
  ASSERT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
  EXPECT_EQ(opened.PictureSize(u"Photos\\sea.jpg"), (std::pair<int32_t, int32_t>{540, 960}));
  EXPECT_EQ(opened.PictureSize(u"Photos\\mountains.jpg"), (std::pair<int32_t, int32_t>{540, 960}));

  // With the section there but one line missing, the warning says to add it there.
  WriteText(folder / "Project.kav", ReadText(kExample / "Project.kav") + "[RotationState]\n;\"Photos\\sea.jpg\"=6\n");
  TRun partly = RunKavpack(dir.Path(), {fixed.string(), folder.string()});
  EXPECT_EQ(partly.Code, 0);
  EXPECT_EQ(partly.Err.find("sea.jpg"), std::string::npos) << partly.Err;
  EXPECT_NE(partly.Err.find("to the [RotationState] section of Project.kav:\n;\"Photos\\mountains.jpg\"=8\n"),
            std::string::npos)
      << partly.Err;

  // A line whose ";" was taken off turns nothing: the warning says so
  // instead of asking for the line again.
  WriteText(folder / "Project.kav", ReadText(kExample / "Project.kav") +
                                        "[RotationState]\n;\"Photos\\sea.jpg\"=6\n\"Photos\\mountains.jpg\"=8\n");
  TRun bare = RunKavpack(dir.Path(), {fixed.string(), folder.string()});
  EXPECT_EQ(bare.Code, 0);
  EXPECT_NE(bare.Err.find("Its line in [RotationState] must start with \";\" as printed (without it the line is not "
                          "read); write it as:\n;\"Photos\\mountains.jpg\"=8\n"),
            std::string::npos)
      << bare.Err;
  EXPECT_EQ(bare.Err.find("add this line"), std::string::npos) << bare.Err;
}

}  // namespace

TEST(KavPack, LinksThatLeadOutOfTheFolderStopThePackingAndAreNamed) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path folder = CopyOfExample(dir, "linked");
  fs::create_directories(dir.Path() / "private");
  WriteText(dir.Path() / "private" / "id_rsa", "-----BEGIN PRIVATE KEY-----\n");
  const fs::path show = dir.Path() / "linked.kvshow";

  // A link inside the folder to a file inside it is packed like the file.
  fs::create_symlink("sea.jpg", folder / "Photos" / "again.jpg");
  TRun inside = RunKavpack(dir.Path(), {show.string(), folder.string()});
  ASSERT_EQ(inside.Code, 0) << inside.Err;
  {
    TOpened opened(show);
    ASSERT_NE(opened.Locator, nullptr);
    Ref<TStream> again = opened.Locator->Accessor()->OpenFile(u"Photos\\again.jpg");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetSize(), int64_t(fs::file_size(kExample / "Photos" / "sea.jpg")));
  }
  fs::remove(show);

  // Out of the folder: to a file (absolute and relative), to a folder, and
  // to nothing. Each stops the packing with the link's name; nothing is written.
  struct TCase {
    fs::path target;
    const char* words;
  } cases[] = {{dir.Path() / "private" / "id_rsa", "leads outside the folder"},
               {"../../private/id_rsa", "leads outside the folder"},
               {"/etc/passwd", "leads outside the folder"},
               {dir.Path() / "private", "leads outside the folder"},
               {"no-such-file", "leads nowhere"}};
  for (const TCase& c : cases) {
    const fs::path link = folder / "Photos" / "key.jpg";
    fs::remove(link);
    fs::create_symlink(c.target, link);
    TRun run = RunKavpack(dir.Path(), {show.string(), folder.string()});
    EXPECT_EQ(run.Code, 1) << c.target;
    EXPECT_NE(run.Err.find("kavpack: the link \"" + link.string() + "\" " + c.words), std::string::npos)
        << c.target << ": " << run.Err;
    EXPECT_FALSE(fs::exists(show)) << c.target;
  }
}

// The umask for the life of one object, then the one before.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : old_(umask(mask)) {}
  ~TUmask() { umask(old_); }

 private:
  mode_t old_;
};

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// With the player in front, the show file is a program: it gets the run
// bit as a compiler's output does (0777 less the umask); a plain show file
// gets 0666 less the umask.
TEST(KavPack, AShowWithAHostIsWrittenRunnable) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  WriteText(dir.Path() / "host", "#!/bin/false\n");
  const fs::path self = dir.Path() / "myshow", plain = dir.Path() / "myshow.kvshow";
  {
    TUmask mask(022);
    TRun run = RunKavpack(dir.Path(), {"--host", (dir.Path() / "host").string(), self.string(), kExample.string()});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(ModeOf(self), 0755u);
    ASSERT_EQ(RunKavpack(dir.Path(), {plain.string(), kExample.string()}).Code, 0);
    EXPECT_EQ(ModeOf(plain), 0644u);
  }
  {
    // An earlier file of the name without the run bit gets it too.
    TUmask mask(077);
    fs::permissions(self, fs::perms::owner_read | fs::perms::owner_write);
    TRun run = RunKavpack(dir.Path(), {"--host", (dir.Path() / "host").string(), self.string(), kExample.string()});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(ModeOf(self), 0700u);
  }
  // The host's bytes come first and the show is still found behind them.
  EXPECT_EQ(ReadText(self).substr(0, 13), "#!/bin/false\n");
  TOpened opened(self);
  ASSERT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
  EXPECT_EQ(opened.PictureSize(u"Photos\\sea.jpg"), (std::pair<int32_t, int32_t>{960, 540}));

  TRun missing = RunKavpack(dir.Path(), {"--host", (dir.Path() / "none").string(), self.string(), kExample.string()});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_NE(missing.Err.find("cannot read the host file"), std::string::npos) << missing.Err;
  // The show file itself as the host: refused, and the file stays as it was.
  const std::string before = ReadText(self);
  TRun itself = RunKavpack(dir.Path(), {"--host", self.string(), self.string(), kExample.string()});
  EXPECT_EQ(itself.Code, 1);
  EXPECT_NE(itself.Err.find("is the show file to write"), std::string::npos) << itself.Err;
  EXPECT_EQ(ReadText(self), before);
}

// Writes `size` bytes that do not compress (xorshift) to the file.
void WriteNoise(const fs::path& p, size_t size, uint64_t seed) {
  std::ofstream out(p, std::ios::binary);
  std::vector<uint64_t> block(1 << 14);
  for (size_t done = 0; done < size;) {
    for (uint64_t& v : block) {
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      v = seed;
    }
    const size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
    done += n;
  }
}

// The memory kavpack takes does not grow with the folder: it packs file by
// file. Against kavpack on the bare example (same build, same run), 64 MiB
// more of files may add far less than the files themselves; a writer that
// holds the folder adds several times its size.
TEST(KavPack, PackingTakesMemoryThatDoesNotGrowWithTheFolder) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path folder = CopyOfExample(dir, "big");
  constexpr size_t kFiles = 8, kFileSize = size_t(8) << 20;  // 64 MiB
  for (size_t k = 0; k < kFiles; ++k) WriteNoise(folder / ("noise" + std::to_string(k) + ".bin"), kFileSize, k + 1);

  TRun bare = RunKavpack(dir.Path(), {(dir.Path() / "bare.kvshow").string(), kExample.string()});
  ASSERT_EQ(bare.Code, 0) << bare.Err;
  const fs::path show = dir.Path() / "big.kvshow";
  TRun big = RunKavpack(dir.Path(), {show.string(), folder.string()});
  ASSERT_EQ(big.Code, 0) << big.Err;
  const long grown_kb = big.PeakKb - bare.PeakKb;
  EXPECT_LT(grown_kb, long(kFiles * kFileSize / 1024 / 2))
      << "bare " << bare.PeakKb << " KiB, with 64 MiB more " << big.PeakKb << " KiB";
  EXPECT_GT(fs::file_size(show), kFiles * kFileSize);  // noise is stored, not lost

  TOpened opened(show);
  ASSERT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
  Ref<TStream> last = opened.Locator->Accessor()->OpenFile(u"noise7.bin");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetSize(), int64_t(kFileSize));
}


// The names in a folder.
std::vector<fs::path> Listing(const fs::path& dir) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the kavpack `pid` has written at least 1 MiB into a file of
// `folder` that is not one of `known`, however long a loaded machine takes,
// then holds it there (SIGSTOP) and answers that file; a failure when
// kavpack ended before.
void StopWhenWriting(const fs::path& folder, pid_t pid, fs::path& partial, const std::vector<fs::path>& known = {}) {
  uintmax_t size = 0;
  for (int waited_ms = 0; size < (1u << 20) && waited_ms < 300000; waited_ms += 5) {
    for (const fs::path& name : Listing(folder)) {
      std::error_code ec;
      if (std::find(known.begin(), known.end(), name) != known.end()) continue;
      if (const uintmax_t n = fs::file_size(folder / name, ec); !ec && n >= size) size = n, partial = folder / name;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) FAIL() << "kavpack ended before it wrote: " << status;
    usleep(5000);
  }
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
}

// An earlier show file of the name stays as it was, byte for byte, with
// nothing left beside it, when the packing is ended by Ctrl+C, SIGTERM, a
// closed terminal or Ctrl+\ in the middle of writing, by a file size limit
// (`ulimit -f`), by its error output closed before a late error is said,
// and when the show file written fails its check.
TEST(KavPack, AnEarlierShowFileStaysAsItWasWhenPackingStopsOrFails) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path shows = dir.Path() / "shows", show = shows / "myshow.kvshow";
  fs::create_directories(shows);
  ASSERT_EQ(RunKavpack(dir.Path(), {show.string(), kExample.string()}).Code, 0);
  const std::string before = ReadText(show);
  ASSERT_FALSE(before.empty());

  // Noise deflates slowly and is packed last: once the new file holds a
  // piece of it, the packing has far to go.
  const fs::path folder = CopyOfExample(dir, "big");
  constexpr size_t kNoise = size_t(128) << 20;
  WriteNoise(folder / "noise.bin", kNoise, 1);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // No core file for SIGQUIT.
    const pid_t pid = StartKavpack(dir.Path(), {show.string(), folder.string()}, {.Limits = {{RLIMIT_CORE, 0}}});
    ASSERT_GT(pid, 0);
    // Held while it writes, and still writing.
    fs::path partial;
    ASSERT_NO_FATAL_FAILURE(StopWhenWriting(shows, pid, partial));
    std::error_code ec;
    const uintmax_t size = fs::file_size(partial, ec);
    EXPECT_TRUE(!ec && size >= (1u << 20) && size < kNoise) << partial << " " << size;
    kill(pid, signal_number);
    kill(pid, SIGCONT);
    const TRun run = WaitKavpack(dir.Path(), pid);
    EXPECT_EQ(run.Signal, signal_number) << run.Code << run.Err;
    EXPECT_TRUE(ReadText(show) == before) << signal_number;
    EXPECT_EQ(Listing(shows), std::vector<fs::path>{show.filename()}) << signal_number;
  }

  // The show file reaches the file size limit: an error that says so.
  const TRun limited =
      RunKavpack(dir.Path(), {show.string(), folder.string()}, {.Limits = {{RLIMIT_FSIZE, rlim_t(4) << 20}}});
  EXPECT_EQ(limited.Code, 1) << "signal " << limited.Signal;
  EXPECT_NE(limited.Err.find("kavpack: cannot write \"" + show.string() + "\": File too large"), std::string::npos)
      << limited.Err;
  EXPECT_TRUE(ReadText(show) == before);
  EXPECT_EQ(Listing(shows), std::vector<fs::path>{show.filename()});

  // A name the show file written misses is found after writing: an error,
  // and the earlier show file is kept.
  const fs::path lost = CopyOfExample(dir, "lost");
  std::string text = ReadText(lost / "Project.kav");
  ChangeText(text, "ImageName=Photos\\sea.jpg", "ImageName=" + (lost / "Photos" / "sea.jpg").string());
  WriteText(lost / "Project.kav", text);
  const TRun failed = RunKavpack(dir.Path(), {show.string(), lost.string()});
  EXPECT_EQ(failed.Code, 1);
  EXPECT_NE(failed.Err.find("found in the folder but not in the show file"), std::string::npos) << failed.Err;
  EXPECT_TRUE(ReadText(show) == before);
  EXPECT_EQ(Listing(shows), std::vector<fs::path>{show.filename()});

  // The same late error said into a pipe whose reader is gone (SIGPIPE).
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  close(pipe_fds[0]);
  const TRun piped = RunKavpack(dir.Path(), {show.string(), lost.string()}, {.ErrFd = pipe_fds[1], .Limits = {}});
  close(pipe_fds[1]);
  EXPECT_EQ(piped.Signal, SIGPIPE) << piped.Code;
  EXPECT_TRUE(ReadText(show) == before);
  EXPECT_EQ(Listing(shows), std::vector<fs::path>{show.filename()});

  // Through a link, the file it names is replaced and the link stays.
  WriteText(lost / "Project.kav", ReadText(kExample / "Project.kav") + "; packed through a link\r\n");
  fs::create_symlink(show.filename(), shows / "link.kvshow");
  const TRun linked = RunKavpack(dir.Path(), {(shows / "link.kvshow").string(), lost.string()});
  EXPECT_EQ(linked.Code, 0) << linked.Err;
  EXPECT_TRUE(fs::is_symlink(shows / "link.kvshow"));
  EXPECT_FALSE(ReadText(show) == before);
  EXPECT_EQ(Listing(shows), (std::vector<fs::path>{"link.kvshow", show.filename()}));
  TOpened opened(show);
  EXPECT_NE(opened.Locator, nullptr) << UTF8Encode(opened.Error);
}

// A run that was killed (SIGKILL: no handler runs) leaves its new file
// behind; the next run into the same name removes it with every other file
// of that form, and leaves alone the file of a live run writing into the
// same name (it finishes as if alone), files of another form or of another
// show's name, a folder, and a link of the form (never followed).
TEST(KavPack, ALaterRunRemovesWhatKilledRunsLeftButNoLiveRunsFile) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path shows = dir.Path() / "shows", show = shows / "myshow.kvshow", live_out = dir.Path() / "live";
  fs::create_directories(shows);
  fs::create_directories(live_out);
  const fs::path folder = CopyOfExample(dir, "big");
  WriteNoise(folder / "noise.bin", size_t(32) << 20, 1);

  // One run held while it writes (its output beside the others').
  const pid_t live = StartKavpack(live_out, {show.string(), folder.string()});
  ASSERT_GT(live, 0);
  fs::path live_file;
  ASSERT_NO_FATAL_FAILURE(StopWhenWriting(shows, live, live_file));
  // Another killed while it writes: it leaves its file.
  const pid_t killed = StartKavpack(dir.Path(), {show.string(), folder.string()});
  ASSERT_GT(killed, 0);
  fs::path killed_file;
  ASSERT_NO_FATAL_FAILURE(StopWhenWriting(shows, killed, killed_file, {live_file.filename()}));
  kill(killed, SIGKILL);
  EXPECT_EQ(WaitKavpack(dir.Path(), killed).Signal, SIGKILL);
  EXPECT_TRUE(fs::exists(killed_file));
  EXPECT_NE(killed_file, live_file);

  // An older leftover, and names that are none.
  const fs::path older = shows / ".myshow.kvshow.kavpack-Ab3dE9";
  WriteText(older, "part of a show");
  const fs::path secret = dir.Path() / "secret.txt";
  WriteText(secret, "kept");
  fs::create_symlink(secret, shows / ".myshow.kvshow.kavpack-LiNk01");
  fs::create_directories(shows / ".myshow.kvshow.kavpack-FoLd01");
  std::vector<fs::path> kept{".myshow.kvshow.kavpack-LiNk01", ".myshow.kvshow.kavpack-FoLd01"};
  for (const char* name : {".myshow.kvshow.kavpack-Ab3dE", ".myshow.kvshow.kavpack-Ab3dE9x",
                           ".myshow.kvshow.kavpack-Ab_dE9", ".other.kvshow.kavpack-Ab3dE9",
                           "myshow.kvshow.kavpack-Ab3dE9", ".myshow.kvshow.kavpack-Ab3dE9.old"}) {
    WriteText(shows / name, "not a leftover");
    kept.push_back(name);
  }

  const TRun later = RunKavpack(dir.Path(), {show.string(), kExample.string()});
  EXPECT_EQ(later.Code, 0) << later.Err;
  EXPECT_FALSE(fs::exists(killed_file));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(live_file));
  std::vector<fs::path> expected = kept;
  expected.push_back(show.filename());
  expected.push_back(live_file.filename());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(shows), expected);
  EXPECT_EQ(ReadText(secret), "kept");

  // The live run goes on and puts its show in place.
  kill(live, SIGCONT);
  const TRun finished = WaitKavpack(live_out, live);
  EXPECT_EQ(finished.Code, 0) << finished.Signal << finished.Err;
  expected.erase(std::find(expected.begin(), expected.end(), live_file.filename()));
  EXPECT_EQ(Listing(shows), expected);
  EXPECT_GT(fs::file_size(show), size_t(32) << 20);
}

// A show file named inside the folder it packs, or named as one of the
// folder's files by a link or a second name, is refused before anything is
// written, and the folder stays as it was.
TEST(KavPack, AShowFileInTheFolderOrNamedAsOneOfItsFilesIsRefused) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path folder = CopyOfExample(dir, "photos"), photo = folder / "Photos" / "sea.jpg";
  const std::string bytes = ReadText(photo);
  fs::create_symlink(photo, dir.Path() / "link.kvshow");
  fs::create_hard_link(photo, dir.Path() / "second.kvshow");
  const std::vector<fs::path> listing = Listing(folder), photos = Listing(folder / "Photos");
  const struct {
    fs::path out;
    std::string words;
  } cases[] = {{photo, "lies inside the folder \"" + folder.string() + "\" that it packs"},
               {folder / "myshow.kvshow", "lies inside the folder"},
               {dir.Path() / "link.kvshow", "lies inside the folder"},
               {dir.Path() / "second.kvshow", "is the file \"" + photo.string() + "\" of the folder"}};
  for (const auto& c : cases) {
    const TRun run = RunKavpack(dir.Path(), {c.out.string(), folder.string()});
    EXPECT_EQ(run.Code, 1) << c.out;
    EXPECT_NE(run.Err.find("kavpack: the show file \"" + c.out.string() + "\" " + c.words), std::string::npos)
        << c.out << ": " << run.Err;
    EXPECT_TRUE(ReadText(photo) == bytes) << c.out;
    EXPECT_EQ(Listing(folder), listing) << c.out;
    EXPECT_EQ(Listing(folder / "Photos"), photos) << c.out;
  }
}

// A sound the project names is read a piece at a time at every step, the
// check of the show file written too: kavpack takes about as much memory for
// a folder whose project names a 96 MiB sound as for the same folder whose
// project does not name it.
TEST(KavPack, ASoundTheProjectNamesIsNotHeldInMemory) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const fs::path named = CopyOfExample(dir, "named"), unnamed = CopyOfExample(dir, "unnamed");
  constexpr uint32_t kSamples = 96u << 20;  // bytes of silence, 16-bit stereo at 44.1 kHz
  {
    std::ofstream wav(named / "Music" / "long.wav", std::ios::binary);
    const auto le32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav.put(char(v >> (8 * i))); };
    wav.write("RIFF", 4), le32(36 + kSamples), wav.write("WAVEfmt ", 8), le32(16);
    wav.write("\x01\x00\x02\x00", 4), le32(44100), le32(44100 * 4), wav.write("\x04\x00\x10\x00", 4);
    wav.write("data", 4), le32(kSamples);
  }
  fs::resize_file(named / "Music" / "long.wav", 44 + kSamples);  // sparse: silence costs no disk
  fs::create_hard_link(named / "Music" / "long.wav", unnamed / "Music" / "long.wav");
  std::string text = ReadText(named / "Project.kav");
  ChangeText(text, "FileName=Music\\tune.mp3", "FileName=Music\\long.wav");
  WriteText(named / "Project.kav", text);

  const TRun without = RunKavpack(dir.Path(), {(dir.Path() / "unnamed.kvshow").string(), unnamed.string()});
  ASSERT_EQ(without.Code, 0) << without.Err;
  const TRun with = RunKavpack(dir.Path(), {(dir.Path() / "named.kvshow").string(), named.string()});
  ASSERT_EQ(with.Code, 0) << with.Err;
  EXPECT_LT(with.PeakKb - without.PeakKb, 24l << 10)
      << "not named " << without.PeakKb << " KiB, named " << with.PeakKb << " KiB";
}
