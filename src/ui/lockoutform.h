// lockoutform: the "Lockout Current/Previous" window: an article's poster,
// subject, file name and posting host, each with its check box, and
// "Temporary". It edits a copy of the form; Form() is the answer on Ok.
#pragma once

#include <QDialog>

#include "app/view.h"

class QCheckBox;
class QLineEdit;

namespace zorvex {

class TLockoutFormDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit TLockoutFormDialog(const TLockoutForm& form, QWidget* parent = nullptr);
    TLockoutForm Form() const;

  private:
    TLockoutForm Initial;
    QCheckBox* Take[4] = {};
    QLineEdit* Value[4] = {};
    QCheckBox* Temporary = nullptr;
};

}  // namespace zorvex
