// The pointer and icon files drawn at build time must load as the application loads them.

#include "platform/qt/widget_mouse_pointer.h"

#include <QApplication>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const QString bin = QStringLiteral(ORDOVANE_BIN_DIR);

struct PicturesTest : testing::Test {
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "pictures_test";
        static char* argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }
};

TEST_F(PicturesTest, TheHandCursorPointsWithItsFingerTip) {
    const auto cursor = ordovane::platform::loadCursorFile(bin + QStringLiteral("/HAND-M.CUR"));
    ASSERT_TRUE(cursor.has_value());
    EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(cursor->hotSpot(), QPoint(12, 1));
    const QImage image = cursor->pixmap().toImage();
    EXPECT_GT(qAlpha(image.pixel(12, 8)), 200);  // the finger
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);     // transparent around it
}

TEST_F(PicturesTest, TheDragPointerAndTheIconLoad) {
    const auto drag = ordovane::platform::loadCursorFile(bin + QStringLiteral("/drag.ico"));
    ASSERT_TRUE(drag.has_value());
    EXPECT_EQ(drag->pixmap().size(), QSize(32, 32));
    const QIcon icon(bin + QStringLiteral("/ordovane.ico"));
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
}

TEST_F(PicturesTest, AMissingFileLoadsNothing) {
    EXPECT_FALSE(ordovane::platform::loadCursorFile(bin + QStringLiteral("/none.cur")).has_value());
}

}  // namespace
