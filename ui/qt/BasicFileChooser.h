#pragma once

#include <QString>
#include <optional>

class QFileSystemModel;

namespace kestavo::ui {

// Called while `model` adds the rows its file lister sent, from a
// rowsInserted handler whose receiver is not the model: disconnects the
// model's pass over the whole listing that follows a folder's last rows
// (the .cpp says why). True when it did; false when no lister is calling
// the model, or when Qt's internals changed so that the pass is not found.
bool DropTheRelistingPass(QFileSystemModel& model);

// The file-open chooser for the basic file: filters "All" and "MPEG-PS"
// with the second preselected every time, only an existing file can be
// confirmed, and the previous confirmed choice is offered again in its
// folder. Without an owner, like the message boxes. Qt's own chooser,
// kept from opening the files it lists, from listing a changing folder
// again and again, and from writing a history of its own.
class BasicFileChooser {
  public:
    // The full path of the confirmed file; nothing when cancelled.
    std::optional<QString> Choose();

  private:
    [[nodiscard]] std::optional<QString> RunChooser() const;

    QString previous_;
};

}  // namespace kestavo::ui
