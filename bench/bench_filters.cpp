// Speed of the frame filters and transitions on 720x576 and 1920x1080 frames, on one thread and on
// eight, each beside one memory copy of a frame of that size measured in the same run; and of the
// 3x3 kernels against the ffmpeg command line's convolution filter on the same frame sizes, held
// to the same threads (decoding, filtering and output). ffmpeg's time per pass is the slope
// between one pass and three chained passes over the same raw planar frames read from memory, so
// its start, reading and format work drop out. Times are medians. Aims: blur, soften, sharpen and
// emboss at least four times as fast as ffmpeg (a ratio of at most 0.25); on HD frames on eight
// threads every kernel at most 0.7 ms a pass and at most 1.3 times one memory copy of the frame.
// Each kernel's frame on eight threads must equal the plain sums worked out on one thread.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "bench/BenchCommon.h"
#include "effects/MyAddOnManager.h"
#include "effects/MyConvolve.h"
#include "effects/MyFilters.h"
#include "effects/MyTransitions.h"
#include "platform/ParallelRows.h"
#include "tests/common/EffectHost.h"

using namespace kv;
using Clock = std::chrono::steady_clock;

namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{720, 576}, {1920, 1080}};
constexpr int kThreads[] = {1, 8};

// A frame with smooth areas and noise, like a video picture.
TBitmap makeFrame(int w, int h) {
  TBitmap b(w, h);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.scanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = uint8_t(x * 255 / w + rng() % 16);
      p[1] = uint8_t(y * 255 / h + rng() % 16);
      p[2] = uint8_t((x + y) % 256);
    }
  }
  return b;
}

// Milliseconds per call of f: the median of at least 15 calls and 0.4 s.
double msPerCall(const std::function<void(int)>& f) {
  f(0);  // warm up
  std::vector<double> times;
  const auto start = Clock::now();
  while (times.size() < 15 || std::chrono::duration<double>(Clock::now() - start).count() < 0.4) {
    const auto t0 = Clock::now();
    f(int(times.size()) + 1);
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count() * 1000);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Case {
  const char* guid;
  Extended level;
};

// Wall seconds of one ffmpeg run over `frames` copies of a raw planar frame (read from the
// page cache) through a filter chain; the median of three runs, -1 when ffmpeg failed.
double ffmpegSeconds(const QString& raw, const Size& s, int frames, const QString& chain,
                     int threads) {
  const QString n = QString::number(threads);
  const QStringList args = QStringList{"-v", "error", "-nostdin"} + ffmpegThreads(threads) +
                           QStringList{"-stream_loop",
                                       QString::number(frames - 1),
                                       "-f",
                                       "rawvideo",
                                       "-pix_fmt",
                                       "gbrp",
                                       "-s",
                                       QStringLiteral("%1x%2").arg(s.w).arg(s.h),
                                       "-i",
                                       raw,
                                       "-threads",
                                       n,
                                       "-vf",
                                       chain,
                                       "-f",
                                       "null",
                                       "-"};
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    QProcess p;
    const auto start = Clock::now();
    p.start("ffmpeg", args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

// Milliseconds per pass of a filter: the slope between one pass and three.
double ffmpegMsPerPass(const QString& raw, const Size& s, int frames, const QString& filter,
                       int threads) {
  const double one = ffmpegSeconds(raw, s, frames, filter, threads);
  const double three = ffmpegSeconds(raw, s, frames, filter + "," + filter + "," + filter, threads);
  if (one < 0 || three < 0) return -1;
  return (three - one) / 2 * 1000 / frames;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const Case filters[] = {
      {"{D472437A-CE58-42FB-9316-1795B4EED7BA}", 0.5L},   // brightness
      {"{F5B6A73E-29F9-440C-BFCA-13FF8B98601C}", 0.5L},   // light temperature
      {"{1A795249-8860-41B0-928F-DEAD9EE9B8AB}", 0.0L},   // TV shop
      {"{D344FEA5-73EC-47E0-A569-B354805E0300}", 0.5L},   // zoom in
      {"{D344FEA5-73EC-47E0-A569-B354805E0300}", -0.5L},  // zoom out
      {"{8ADD4797-A768-4D23-9D76-684FD592E98B}", 0.2L},   // sepia
      {"{A832BDD4-16AA-4E96-A95A-7E2088697146}", 0.5L},   // mirror
      {"{689F3C34-B74B-47DD-B32B-AE1CC8333C8A}", 0.0L},   // sharpen
      {"{8A0494DB-2365-42DF-B0B1-50961DDD79D5}", 0.0L},   // soften
      {"{B2BBB004-9D4B-4EDA-BC08-318BA5003786}", 0.0L},   // emboss
      {"{CFC5BE01-FB37-46F9-9A26-E4143B9D7818}", 0.0L},   // blur
      {"{84447B17-D437-4C2A-A038-87635361492F}", 0.0L},   // edge
      {"{D2B8F191-EF1F-4F65-A746-63DA892CF414}", 0.0L},   // Laplace
      {"{18F99F8E-D305-4CE9-A2A5-FB2C7F19A6C1}", 0.0L},   // enhance
      {"{2D9BC8A8-6E5D-4FB6-9DBC-9F009B6A3D3D}", 0.0L},   // sketch
      {"{1C285050-BEEF-4AED-8697-A49A53A2D6A1}", 0.0L},   // negative
      {"{1B1E6253-71E8-49C6-9EC8-A8586CB2ADF5}", 0.0L},   // step back
      {"{4CF7E401-D89D-4E03-B5EC-AC56CDAFACE4}", 0.0L},   // freeze
  };
  const Case transitions[] = {
      {"{7602E471-A8CA-46B2-B869-8AF956428110}", 0}, {"{DAAF6E9E-0860-4386-B08C-47BB92CBE123}", 0},
      {"{71B4D000-6339-4E21-BD8F-E3045AF3A447}", 0}, {"{DB6B2B3F-5270-4B7F-B211-25447DAB71F1}", 0},
      {"{C4E3FBC0-F900-11D6-A6C2-0050DA5016A5}", 0},
  };
  TStandardAddOnInterface catalogue;
  printLoad("frame filters, transitions and 3x3 kernels, ms per frame (medians)");
  auto nameOf = [&](const char* guid) {
    return catalogue.GetObjectName(QString::fromLatin1(guid)).toStdString();
  };
  auto sizeText = [](const Size& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); };

  // One memory copy of a frame of this size, in the same run: the floor of any pass over it.
  auto copyMs = [](const Size& s) {
    TBitmap from = makeFrame(s.w, s.h), to(s.w, s.h);
    const uint8_t* src = from.bits();
    uint8_t* dst = to.bits();
    return msPerCall([&](int) {
      std::memcpy(dst, src, from.sizeBytes());
      asm volatile("" : : "r"(dst) : "memory");  // the copy is used
    });
  };

  // Milliseconds per frame of an effect on `threads` threads.
  auto timeEffect = [&](const Case& c, const Size& s, bool transition, int threads) {
    setRowThreads(threads);
    kvtest::EffectHost host;
    host.params.Level = c.level;
    host.params.Color = RGB(255, 160, 40);
    host.bridge.AddOnID = c.guid;
    std::unique_ptr<TCustomAddOn> effect = catalogue.CreateObject(&host.bridge);
    TBitmap frame = makeFrame(s.w, s.h), from = frame, to = makeFrame(s.w, s.h);
    effect->Frame = &frame;
    effect->Prepare(1 << 30);
    double ms;
    if (transition) {
      auto* t = static_cast<TCustomTransition*>(effect.get());
      ms = msPerCall([&](int i) { t->Execute(&from, &to, (i % 100) / 100.0L); });
    } else {
      auto* f = static_cast<TCustomFilter*>(effect.get());
      ms = msPerCall([&](int i) { f->Apply(i, i); });
    }
    setRowThreads(0);
    return ms;
  };
  // "kernels" as the argument leaves out the table of every effect.
  const bool everyEffect = !(argc > 1 && QByteArray(argv[1]) == "kernels");
  for (const Size& s : kSizes) {
    if (!everyEffect) break;
    printHeader(("every effect, " + sizeText(s) + ", ms a frame").c_str(), "one copy");
    auto rows = [&](const Case& c, bool transition) {
      for (int threads : kThreads) {
        const double ours = timeEffect(c, s, transition, threads);
        printRow(nameOf(c.guid) + ", " + std::to_string(threads) + "T", ours, copyMs(s), noAim());
      }
    };
    for (const Case& c : filters) rows(c, false);
    for (const Case& c : transitions) rows(c, true);
  }

  // The 3x3 kernels against ffmpeg's convolution on planar RGB frames of the same sizes.
  const struct {
    const char* guid;
    int kernel;
    const char* rdiv;
    bool fourTimes;  // meant to be at least four times as fast as ffmpeg
  } kernels[] = {
      {"{CFC5BE01-FB37-46F9-9A26-E4143B9D7818}", 7, "1/32", true},
      {"{8A0494DB-2365-42DF-B0B1-50961DDD79D5}", 6, "1/16", true},
      {"{689F3C34-B74B-47DD-B32B-AE1CC8333C8A}", 3, "1/8", true},
      {"{B2BBB004-9D4B-4EDA-BC08-318BA5003786}", 5, "1", true},
      {"{84447B17-D437-4C2A-A038-87635361492F}", 2, "1", false},
      {"{D2B8F191-EF1F-4F65-A746-63DA892CF414}", 0, "1", false},
      {"{18F99F8E-D305-4CE9-A2A5-FB2C7F19A6C1}", 4, "1", false},
  };
  QTemporaryDir dir;
  auto rawFrame = [&](const Size& s) {
    const QString file = dir.filePath(QStringLiteral("frame-%1.gbrp").arg(s.w));
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                       QStringLiteral("testsrc2=size=%1x%2").arg(s.w).arg(s.h), "-frames:v", "1",
                       "-pix_fmt", "gbrp", "-f", "rawvideo", file});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? file : QString();
  };
  if (rawFrame({64, 64}).isEmpty()) {
    std::printf("\nffmpeg not found: no comparison\n");
    return 0;
  }
  // The filter's frame on eight threads against the plain sums on one thread, byte for byte.
  auto sameAsPlain = [&](const char* guid, int kernel, const Size& s) {
    setRowThreads(8);
    kvtest::EffectHost host;
    host.bridge.AddOnID = guid;
    std::unique_ptr<TCustomAddOn> effect = catalogue.CreateObject(&host.bridge);
    TBitmap frame = makeFrame(s.w, s.h), plain = frame;
    effect->Frame = &frame;
    effect->Prepare(1 << 30);
    static_cast<TCustomFilter*>(effect.get())->Apply(0, 0);
    setRowThreads(1);
    TConvolve reference;
    reference.setPath(TConvolve::Path::Plain);
    reference.Apply(&plain, uint8_t(kernel), 0);
    setRowThreads(0);
    for (int y = 0; y < s.h; ++y)
      if (std::memcmp(frame.scanLine(y), plain.scanLine(y), size_t(s.w) * 3) != 0) return false;
    return true;
  };
  int missed = 0;
  bool wrong = false;
  printHeader("3x3 kernels, ms a pass (ffmpeg: slope of 1 and 3 passes)");
  for (const Size& s : kSizes) {
    const QString raw = rawFrame(s);
    if (raw.isEmpty()) return 1;
    const int frames = s.w > 1000 ? 100 : 250;
    const bool hd = s.w >= 1920;
    for (const auto& k : kernels) {
      QString m;
      for (int i = 0; i < 9; ++i)
        m += (i ? " " : "") +
             QString::number(kConvolveKernels[size_t(k.kernel)].Coefficients[size_t(i)]);
      QString filter = "convolution=";
      for (int plane = 0; plane < 3; ++plane)
        filter +=
            QStringLiteral("%1%2m='%3':%2rdiv=%4").arg(plane ? ":" : "").arg(plane).arg(m, k.rdiv);
      if (!sameAsPlain(k.guid, k.kernel, s)) {
        std::printf("WRONG OUTPUT: %s at %dx%d on 8 threads differs from the plain way\n",
                    nameOf(k.guid).c_str(), s.w, s.h);
        wrong = true;
      }
      for (int threads : kThreads) {
        const std::string what =
            nameOf(k.guid) + ", " + sizeText(s) + ", " + std::to_string(threads) + "T";
        const double theirs = ffmpegMsPerPass(raw, s, frames, filter, threads);
        const double floor = hd && threads == 8 ? copyMs(s) : 0;
        const double ours = timeEffect({k.guid, 0}, s, false, threads);
        Aim aim = noAim();
        if (hd && threads == 8)
          aim = atMost(ours, 0.7, "ours <= %.1f ms");
        else if (k.fourTimes)
          aim = atMost(theirs > 0 ? ours / theirs : 1e9, 0.25, "<= %.2fx");
        printRow(what, ours, theirs, aim);
        missed += !aim.met;
        if (floor > 0) {
          const Aim nearCopy = atMost(ours / floor, 1.3, "<= %.1fx a copy");
          printRow(what + " / a copy", ours, floor, nearCopy);
          missed += !nearCopy.met;
        }
      }
    }
  }
  std::printf("\n%s\n", missed ? "some kernels missed their aims" : "every kernel met its aims");
  return wrong ? 1 : 0;
}
