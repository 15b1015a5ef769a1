// The font dialog of the Qt UI carries the font's colour along with its face, size and style.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontDialog>

#include "platform/QtUi.h"

using namespace kv;

TEST(FontColorDialog, KeepsTheFontAndItsColour) {
  FontChoice font;
  font.name = QStringLiteral("DejaVu Sans");
  font.size = 20;
  font.style = 1 | 2;  // bold italic
  font.color = 0x123456;
  FontColorDialog dialog(font);
  FontChoice shown = dialog.choice();
  EXPECT_EQ(shown.size, 20);
  EXPECT_EQ(shown.style, 3);
  EXPECT_EQ(shown.color, 0x123456u);
  if (QFontDatabase::hasFamily(font.name)) {
    EXPECT_EQ(shown.name, font.name);
  }

  dialog.setColor(0x00FF00);
  QFont underlined = dialog.fontPart->currentFont();
  underlined.setUnderline(true);
  dialog.fontPart->setCurrentFont(underlined);
  shown = dialog.choice();
  EXPECT_EQ(shown.color, 0x00FF00u);
  EXPECT_EQ(shown.style, 1 | 2 | 4);
}
