/*
 * Exercises the program's shared helpers for turning times, numbers, paths and four-character
 * codes into text, together with the desktop hand-offs, file checks and trash handling built on
 * them. Each test feeds inputs with known answers, including the edge cases: empty, negative, NaN
 * and overflowing values. UI-facing helpers run against a scripted Ui, which records opened URLs,
 * started programs and shown messages instead of acting on them. One test swaps in the real
 * desktop calls and restores the previous Ui afterwards. The file tests build real files in a
 * temporary folder and lock them from a second descriptor or from a child process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <limits>

#include "common/Fixtures.h"
#include "media/MyCommonParams.h"
#include "platform/Exceptions.h"
#include "platform/QtUi.h"
#include "platform/ScriptedUi.h"

using namespace kv;

// FormatTimeMs keeps only the hours within a day, so 90000 s (25 h) shows as 1h. The millisecond
// field shows two digits of the fraction: .456 gives 45 and .999 gives 99. Negative and NaN inputs
// both give all zeros.
TEST(CommonParams, TimeTexts) {
  struct {
    Extended seconds;
    const char* text;
  } times[] = {
      {3723.456L, "1h:02m:03s:45ms"},
      {0, "0h:00m:00s:00ms"},
      {90000, "1h:00m:00s:00ms"},  // hours of the day only
      {59.999L, "0h:00m:59s:99ms"},
      {-5, "0h:00m:00s:00ms"},
      {std::numeric_limits<Extended>::quiet_NaN(), "0h:00m:00s:00ms"},
  };
  for (auto& t : times) EXPECT_EQ(FormatTimeMs(t.seconds), t.text) << double(t.seconds);
  EXPECT_NO_THROW(FormatTimeMs(1e30L));  // whole days are dropped before anything can overflow

  struct {
    Extended seconds;
    const char* text;
  } durations[] = {
      {0, "less than 1 minute"},   {90, "less than 2 minutes"},
      {3660, "1 hour 1 minutes"},  {2 * 3600 + 5 * 60 + 30, "2 hour 5 minutes"},
      {-30, "less than 1 minute"},
  };
  // DurationText takes a span in days, hence the division by 86400. Below an hour it rounds up to
  // the next minute, so 90 s reads "less than 2 minutes", while 3660 s reads "1 hour 1 minutes".
  for (auto& d : durations) EXPECT_EQ(DurationText(d.seconds / 86400), d.text) << double(d.seconds);

  // The expected texts match days counted from 1899-12-30 times one million: 1899-12-31 is day 1
  // and gives 1000000, and noon on 2000-01-01 is day 36526.5.
  EXPECT_EQ(TimeStampText(QDateTime(QDate(1899, 12, 31), QTime(0, 0))), "1000000");
  EXPECT_EQ(TimeStampText(QDateTime(QDate(2000, 1, 1), QTime(12, 0))), "36526500000");
  // One millisecond is about 0.0116 millionths of a day, so 43 ms is 0.498 and rounds down to
  // ...000, while 44 ms is 0.509 and rounds up to ...001.
  EXPECT_EQ(TimeStampText(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 43))), "36526000000");
  EXPECT_EQ(TimeStampText(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 44))), "36526000001");
}

// ZeroPad pads to at least the given width, counting a minus sign inside that width ("-05" for
// width 3), and never cuts a longer number. PadText does cut to the width, pads on the left when
// its flag is true, and gives empty text for a negative width.
TEST(CommonParams, PaddingTexts) {
  EXPECT_EQ(ZeroPad(7, 3), "007");
  EXPECT_EQ(ZeroPad(1234, 2), "1234");
  EXPECT_EQ(ZeroPad(0, 2), "00");
  EXPECT_EQ(ZeroPad(-5, 3), "-05");
  EXPECT_EQ(ZeroPad(INT32_MIN, 2), "-2147483648");
  EXPECT_EQ(ZeroPad2(9), "09");
  EXPECT_EQ(PadText("abcdef", 4, false), "abcd");
  EXPECT_EQ(PadText("ab", 4, true), "  ab");
  EXPECT_EQ(PadText("ab", 4, false), "ab  ");
  EXPECT_EQ(PadText("ab", -1, true), "");
}

// CleanNumberText drops every character except digits and the first point, and keeps at most
// maxDecimals digits after it. When partial is false it completes a bare point or an empty input
// ("7." gives "7.0", "" gives "0"). With zero decimals, "7.5" still yields "7.0".
TEST(CommonParams, NumberTexts) {
  struct {
    const char* text;
    int maxDecimals;
    bool partial;
    const char* result;
  } clean[] = {
      {"12.345", 2, false, "12.34"},  {".5", 2, false, "0.5"},  {"7.", 2, false, "7.0"},
      {"7.", 2, true, "7."},          {"", 2, false, "0"},      {"", 2, true, ""},
      {"1a2.3.4", 3, false, "12.34"}, {"-3,5", 2, false, "35"}, {"7.5", 0, false, "7.0"},
  };
  for (auto& c : clean)
    EXPECT_EQ(CleanNumberText(c.text, c.maxDecimals, c.partial), c.result) << c.text;

  // DigitsToInt gathers the digits found anywhere in the text, so "a1b2" gives 12 and text without
  // digits gives 0.
  EXPECT_EQ(DigitsToInt("a1b2"), 12);
  EXPECT_EQ(DigitsToInt("no digits"), 0);
  EXPECT_EQ(DigitsToInt("0000000000000042"), 42);
  EXPECT_EQ(DigitsToInt("2147483647"), INT32_MAX);
  // The minus sign is dropped as a non-digit, so the digits join into 2147483648, one past
  // INT32_MAX, and the conversion error quotes that joined number.
  try {
    DigitsToInt("21474836-48");
    FAIL() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'2147483648' is not a valid integer value");
  }

  // DecimalText writes the number with the locale's decimal separator and accepts either separator
  // as input. Spaces and letters are removed, text with no number gives "0", and trailing fraction
  // zeros such as "1.050" are kept.
  const QLocale c = QLocale::c(), german(QLocale::German, QLocale::Germany);
  struct {
    const char* text;
    const QLocale& locale;
    const char* result;
  } decimal[] = {
      {"29.05", c, "29.05"},
      {"29,05", c, "29.05"},
      {"29.05", german, "29,05"},
      {"25", c, "25"},
      {"x", c, "0"},
      {"29.", c, "29.0"},
      {"1.050", c, "1.050"},
      {" 2 9 . 9 7 fps", c, "29.97"},
  };
  for (auto& d : decimal) EXPECT_EQ(DecimalText(d.text, d.locale), d.result) << d.text;
  // A whole part too large to convert raises EConvertError rather than giving a rounded text.
  EXPECT_THROW(DecimalText("99999999999.5", c), EConvertError);
}

TEST(CommonParams, FourCCAndCodecNames) {
  // MakeFourCC puts the first character in the lowest byte: 'D' (0x44) is the low byte and 'X'
  // (0x58) the high one.
  EXPECT_EQ(MakeFourCC('D', 'I', 'V', 'X'), 0x58564944u);
  EXPECT_EQ(FourCCToText(0x58564944u), "DIVX");
  EXPECT_EQ(FourCCToText(MakeFourCC('d', 'i', 'b', ' ')), "dib ");
  // Known codes are matched regardless of case and shown uppercased in the brackets. Unknown codes
  // keep their own spelling, and an empty code gives plain "Unknown".
  struct {
    const char* code;
    const char* name;
  } names[] = {
      {"divx", "DivXNetworks, Inc. (DIVX)"},
      {"dib ", "Uncompressed (DIB )"},
      {"xyz1", "Unknown (xyz1)"},
      {"", "Unknown"},
      {"MJPG", "Microsoft H.26 (MJPG)"},
      {"vp31", "On2 VP3 (VP31)"},
      {"cvid", "Cinepak (CVID)"},
      {"DIB", "Unknown (DIB)"},  // the blank belongs to the code
  };
  for (auto& n : names) EXPECT_EQ(CodecNameOfFourCC(n.code), n.name) << n.code;
}

TEST(CommonParams, ScanlinesAndColours) {
  // The arguments are width, bits per pixel and row alignment in bits. For example, 3 pixels of 24
  // bits make 72 bits (9 bytes), padded to a 32-bit boundary gives 12. With 1-bit pixels, 5 pixels
  // fill one 32-bit word (4 bytes) and 33 pixels need two (8 bytes).
  EXPECT_EQ(BytesPerScanline(3, 24, 32), 12);
  EXPECT_EQ(BytesPerScanline(5, 1, 32), 4);
  EXPECT_EQ(BytesPerScanline(0, 24, 32), 0);
  EXPECT_EQ(BytesPerScanline(33, 1, 32), 8);
  EXPECT_EQ(BytesPerScanline(3, 24, 8), 9);
  // INT32_MAX pixels of 32 bits overflows the byte count, and the helper throws EIntOverflow
  // instead of wrapping.
  EXPECT_THROW(BytesPerScanline(INT32_MAX, 32, 32), EIntOverflow);
  uint8_t pixel[3];
  // RGB(1, 2, 3) comes out with blue first, so the bytes read 3, 2, 1.
  ColorToBGR(RGB(1, 2, 3), pixel);
  EXPECT_EQ(pixel[0], 3);
  EXPECT_EQ(pixel[1], 2);
  EXPECT_EQ(pixel[2], 1);
  EXPECT_EQ(Min64(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(Min64(5, -5), -5);
}

// EnableControls leaves the form itself enabled. It sets or clears WA_ForceDisabled on every
// descendant widget, including those nested inside a group box.
TEST(CommonParams, EnableControlsReachesEveryDepth) {
  QWidget form;
  auto* edit = new QLineEdit(&form);
  auto* group = new QGroupBox(&form);
  auto* box = new QCheckBox(group);
  EnableControls(&form, false);
  EXPECT_TRUE(form.isEnabled());
  for (QWidget* w :
       {static_cast<QWidget*>(edit), static_cast<QWidget*>(group), static_cast<QWidget*>(box)})
    EXPECT_TRUE(w->testAttribute(Qt::WA_ForceDisabled));  // each one set, not only inherited
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(box->isEnabled());
  EnableControls(&form, true);
  EXPECT_TRUE(box->isEnabled());
  EXPECT_FALSE(group->testAttribute(Qt::WA_ForceDisabled));
}

// NormalizePath trims blanks, turns backslashes into slashes, collapses repeated separators and
// ends every non-empty result with one slash. Blank input gives empty text.
TEST(CommonParams, PathTexts) {
  struct {
    const char* path;
    const char* normal;
  } paths[] = {
      {" C:/a//b\\\\c ", "C:/a/b/c/"},
      {"a/b", "a/b/"},
      {"\\\\server\\share", "/server/share/"},
      {"/", "/"},
      {"", ""},
      {"   ", ""},
  };
  for (auto& p : paths) EXPECT_EQ(NormalizePath(p.path), p.normal) << p.path;
  // Only the part after the last dot of the file name is replaced. A dot in a folder name is
  // ignored, and the extension is then appended instead.
  EXPECT_EQ(ChangeExtension("x.avi", "wav"), "x.wav");
  EXPECT_EQ(ChangeExtension("/m/x.tar.gz", "wav"), "/m/x.tar.wav");
  EXPECT_EQ(ChangeExtension("/m.d/x", "wav"), "/m.d/x.wav");
}

// ShellOpen accepts only http, https and mailto URLs and existing files, given as a path or as a
// file URL. It refuses folders, missing files, other schemes and a URL with no host.
TEST(CommonParams, DesktopHandOffs) {
  ScopedScriptedUi scripted;
  kvtest::TempDir dir;
  const QString file = dir.file("clip.avi");
  kvtest::writeAll(file, "x");
  struct {
    QString target;
    bool accepted;
  } targets[] = {
      {"http://example.org/help.html", true},
      {"HTTPS://example.org/a?b=1", true},
      {"mailto:someone@example.org", true},
      {file, true},
      {QUrl::fromLocalFile(file).toString(), true},
      {dir.file("missing.avi"), false},
      {dir.path(), false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/x", false},
      {"smb://server/share", false},
      {"http:///nohost", false},
      {"", false},
  };
  for (auto& t : targets) {
    // The count is taken before each call so that a refused target can be shown to record nothing
    // at all.
    const qsizetype before = scripted->openedUrls.size();
    EXPECT_EQ(ShellOpen(t.target), t.accepted) << t.target.toStdString();
    EXPECT_EQ(scripted->openedUrls.size() - before, t.accepted ? 1 : 0) << t.target.toStdString();
  }
  // Index 3 is the fourth accepted target: the plain path, which is handed on as a file URL.
  EXPECT_EQ(scripted->openedUrls[3], QUrl::fromLocalFile(file));

  scripted->openedUrls.clear();
  // Only the existing folder is opened. A missing path and a plain file record nothing.
  ExploreFolder(dir.path());
  ExploreFolder(dir.file("missing"));
  ExploreFolder(file);
  ASSERT_EQ(scripted->openedUrls.size(), 1);
  EXPECT_EQ(scripted->openedUrls[0], QUrl::fromLocalFile(dir.path()));

  // The file is played by starting xdg-open with the file as its only argument.
  PlayInMediaPlayer(file);
  ASSERT_EQ(scripted->startedPrograms.size(), 1);
  EXPECT_EQ(scripted->startedPrograms[0], (QStringList{"xdg-open", file}));

  QString folder = "/start";
  // The scripted dialog answers from this queue in order. An empty name stands for a cancelled
  // dialog, which leaves the folder unchanged.
  scripted->fileNames = {"/chosen/place", ""};
  EXPECT_TRUE(SelectFolder(folder));
  EXPECT_EQ(folder, "/chosen/place/");
  EXPECT_FALSE(SelectFolder(folder));  // cancelled
  EXPECT_EQ(folder, "/chosen/place/");
}

// Scripted messages, but the desktop hand-offs of the real program.
class RealDesktopUi : public ScriptedUi {
 public:
  bool openUrl(const QUrl& url) override { return qt.openUrl(url); }
  bool startDetached(const QString& program, const QStringList& args) override {
    return qt.startDetached(program, args);
  }
  // The real desktop calls that the two overrides forward to.
  QtUi qt;
};

TEST(CommonParams, WithoutALauncherTheUserHearsWhereTheFileOrFolderIs) {
  kvtest::TempDir dir;
  const QString file = dir.file("result.avi");
  kvtest::writeAll(file, "RIFF");
  // A desktop with no program to open anything: nothing on the search path.
  const kvtest::ScopedEnv path("PATH", dir.file("empty").toUtf8().constData());
  // Unsetting BROWSER leaves the desktop no fallback browser to try.
  const kvtest::ScopedEnv browser("BROWSER", nullptr);
  RealDesktopUi real;
  // The previous Ui is kept so that it can be restored straight after the two calls, before any
  // expectation runs.
  Ui& before = ui();
  setUi(&real);
  const bool played = PlayInMediaPlayer(file);
  const bool shown = ExploreFolder(dir.path());
  setUi(&before);
  EXPECT_FALSE(played);
  EXPECT_FALSE(shown);
  // Each failed hand-off tells the user the full path that could not be opened.
  EXPECT_EQ(real.shown,
            (QStringList{
                "Can not open the file " + file + ": no program to play it was found.",
                "Can not open the folder " + dir.path() + ": no program to show it was found."}));
}

// A missing path, a folder and an unlocked file all count as not in use. A lock taken through
// another descriptor or process counts as in use, and so does a file that cannot be opened for
// writing.
TEST(CommonParams, IsFileInUse) {
  kvtest::TempDir dir;
  const QString name = dir.file("out.avi");
  const QByteArray path = QFile::encodeName(name);
  EXPECT_FALSE(IsFileInUse(name));  // missing
  EXPECT_FALSE(IsFileInUse(dir.path()));
  kvtest::writeAll(name, "data");
  EXPECT_FALSE(IsFileInUse(name));

  {  // a whole-file lock through another open file
    // A second, independent descriptor holds the flock, so the check sees the lock as held by
    // another open file.
    const int fd = ::open(path.constData(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(IsFileInUse(name));
    ::close(fd);
    EXPECT_FALSE(IsFileInUse(name));
  }
  {  // a record lock held by another process
    // The ready pipe carries one byte from the child once it has tried to take the lock. The
    // release pipe keeps the child, and so its lock, alive until the parent closes its end.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.constData(), O_RDWR);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // The child reports 1 only when it opened the file and took a write lock over the whole
      // file.
      const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      char b;
      (void)!::read(release[0], &b, 1);  // returns when the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    // Blocking on the ready byte ensures the lock exists before IsFileInUse runs.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(IsFileInUse(name));
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    // Waiting for the child first means its lock has been released by the time of this check.
    EXPECT_FALSE(IsFileInUse(name));
  }
  if (::geteuid() != 0) {  // root may write anything
    QFile::setPermissions(name, QFile::ReadOwner);
    EXPECT_TRUE(IsFileInUse(name));
  }
}

// A missing name and a folder are refused. An existing file moves into the trash under its own
// name, while a sibling whose name starts the same is kept.
TEST(CommonParams, DeleteToRecycleBinMovesExactlyTheNamedFile) {
  kvtest::TempDir dir;
  const QString name = dir.file("take me.avi");
  const QString sibling = dir.file("take me.avi.keep");
  EXPECT_FALSE(DeleteToRecycleBin(name));
  EXPECT_FALSE(DeleteToRecycleBin(dir.path()));
  kvtest::writeAll(name, "a");
  kvtest::writeAll(sibling, "b");
  // The user's trash lives in the (private) data folder.
  // A data folder that does not exist yet is made, never replaced by a trash in the working folder.
  const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
  const QString home = dir.file("fresh-data-home");
  // The data folder named here does not exist yet, so the call must create the trash inside it.
  qputenv("XDG_DATA_HOME", home.toUtf8());
  const QString trash = home + "/Trash";
  EXPECT_TRUE(DeleteToRecycleBin(name));
  EXPECT_FALSE(QFile::exists(name));
  EXPECT_EQ(kvtest::readAll(trash + "/files/take me.avi"), "a");
  EXPECT_TRUE(QFile::exists(sibling));
  EXPECT_TRUE(QDir(dir.path()).exists());
  // A trash created by mistake relative to the working folder would show up as a "files" folder
  // there.
  EXPECT_FALSE(QDir(QDir::currentPath() + "/files").exists());
  qputenv("XDG_DATA_HOME", oldHome);
}

// Each call yields a new GUID in braces with uppercase hexadecimal groups of 8, 4, 4, 4 and 12
// digits.
TEST(CommonParams, NewGuidText) {
  const QString a = NewGuidText(), b = NewGuidText();
  const QRegularExpression form(
      "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
  EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, b);
}
