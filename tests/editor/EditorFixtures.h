#pragma once
// For the tests of the property dialog and the gallery: a project of their own, its bytes as a
// file would hold them, and short movies made by the ffmpeg command line.
#include <gtest/gtest.h>

#include <QDialog>
#include <QSize>
#include <functional>

#include "common/Fixtures.h"
#include "platform/ScriptedUi.h"
#include "project/MyProjNode.h"
#include "project/ProjectFixtures.h"

namespace kvtest {

// seconds of an ffmpeg test source ("testsrc", "smptebars") in Motion JPEG, with a 22050 Hz mono
// PCM tone when sound; the file, or empty when ffmpeg failed.
inline QString makeTestMovie(const QString& file, const QString& source, QSize size, int seconds,
                             int rate, bool sound) {
  QStringList args = QStringLiteral("-v error -y -f lavfi -i").split(QLatin1Char(' '));
  args << QStringLiteral("%1=size=%2x%3:rate=%4")
              .arg(source)
              .arg(size.width())
              .arg(size.height())
              .arg(rate);
  if (sound) args << QStringLiteral("-f lavfi -i sine=frequency=330:sample_rate=22050").split(' ');
  args << QStringLiteral("-t %1 -c:v mjpeg").arg(seconds).split(' ');
  if (sound) args << QStringLiteral("-c:a pcm_s16le -ac 1").split(' ');
  args << file;
  return runTool(QStringLiteral("ffmpeg"), args).exitCode == 0 ? file : QString();
}

// Runs handler on the next modal dialog, which it expects to be of type T; the handler's result
// closes it.
template <typename T>
void expectDialog(kv::ScriptedUi& ui, std::function<int(T&)> handler) {
  ui.modalHandlers.push_back([handler = std::move(handler)](QDialog& d) {
    T* dialog = dynamic_cast<T*>(&d);
    EXPECT_TRUE(dialog) << d.windowTitle().toStdString();
    return dialog ? handler(*dialog) : int(kv::mrCancel);
  });
}

struct ProjectOfItsOwn {
  kv::ScopedScriptedUi ui;
  kv::TTreeNodes tree;
  kv::TProjectNode* project = kv::TProjectNode::Create(tree);
  TempDir dir;

  template <typename T>
  T* add(kv::TNodeKind kind, kv::TTreeNodeData* under = nullptr,
         const QString& name = QStringLiteral("Node")) {
    return dynamic_cast<T*>(
        (under ? under : project->VideoTrack)->_AddNode(name, kv::amLastChild, kind));
  }
  // The project as its file would hold it.
  QByteArray bytes() { return projectBytes(*project); }
  // seconds of a 64 x 48 test picture at rate frames per second, with a tone when sound.
  QString movie(const QString& name, int seconds = 2, int rate = 10, bool sound = false) {
    return makeTestMovie(dir.file(name), QStringLiteral("testsrc"), QSize(64, 48), seconds, rate,
                         sound);
  }
  // Runs handler on the next modal dialog, which it expects to be of type T.
  template <typename T>
  void onDialog(std::function<int(T&)> handler) {
    expectDialog<T>(ui.get(), std::move(handler));
  }
};

}  // namespace kvtest
