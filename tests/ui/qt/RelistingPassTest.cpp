// The chooser drops a pass of Qt's file-system model that it can reach only
// through Qt's internals (ui/qt/BasicFileChooser.cpp). Here, a real model
// lists a real folder as the chooser's does: the pass must be found and
// disconnected while the rows come in, or a Qt update has moved it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileSystemModel>
#include <QTest>
#include <string>

#include "tests/support/TempFolder.h"
#include "ui/qt/BasicFileChooser.h"

namespace kestavo::test {
namespace {

TEST(RelistingPassTest, IsFoundAndDisconnectedWhileAListingComesIn) {
    TempFolder folder;
    for (int i = 0; i < 20; ++i) {
        folder.Write("Film#" + std::to_string(i) + ".mpg", "a recording");
    }
    QFileSystemModel model;
    model.setOption(QFileSystemModel::DontWatchForChanges);
    int inserted = 0;
    int dropped = 0;
    // Another object than the model receives the rows, as the chooser
    // does: a slot of the model's own would be its sender meanwhile.
    QObject receiver;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &receiver, [&] {
        ++inserted;
        dropped += ui::DropTheRelistingPass(model) ? 1 : 0;
    });
    const QModelIndex root = model.setRootPath(QString::fromStdString(folder.Path()));

    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount(root) == 20, 10000);
    EXPECT_GT(inserted, 0);
    // The first batch of rows disconnects the pass; later ones find nothing
    // left to disconnect.
    EXPECT_EQ(dropped, 1);
}

// Called from anywhere else, with no lister calling the model, it finds
// nothing and says so.
TEST(RelistingPassTest, OutsideAListingFindsNothing) {
    QFileSystemModel model;
    EXPECT_FALSE(ui::DropTheRelistingPass(model));
}

}  // namespace
}  // namespace kestavo::test
