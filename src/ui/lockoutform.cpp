/*
 * Shows a lockout form's poster, subject, file and posting-host values read-only, each with a tick
 * for whether to lock it out, plus a temporary tick. Form returns a copy of the form passed in
 * with only the four ticks and the temporary flag taken from the dialog, so the field values come
 * back unchanged.
 */
#include "ui/lockoutform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/linesmodel.h"

namespace zorvex {

TLockoutFormDialog::TLockoutFormDialog(const TLockoutForm& form, QWidget* parent)
    : QDialog(parent), Initial(form) {
    setObjectName("lockoutForm");
    setWindowTitle("Lockout Current/Previous");
    auto* grid = new QGridLayout;
    // The three arrays share one index order, so entry i of each fills row i of the grid: 0
    // poster, 1 subject, 2 file, 3 host.
    const char* labels[4] = {"Poster", "Subject", "File", "P-Host"};
    const std::string* values[4] = {&form.Fields.Poster, &form.Fields.Subject, &form.Fields.File,
                                    &form.Fields.Host};
    const bool ticked[4] = {form.Choice.Poster, form.Choice.Subject, form.Choice.File,
                            form.Choice.Host};
    for (int i = 0; i < 4; ++i) {
        Take[i] = new QCheckBox(labels[i], this);
        Take[i]->setChecked(ticked[i]);
        Value[i] = new QLineEdit(FromEngine(*values[i]), this);
        // The fields are read-only because Form never reads the text back.
        Value[i]->setReadOnly(true);
        Value[i]->setMinimumWidth(360);
        grid->addWidget(Take[i], i, 0);
        grid->addWidget(Value[i], i, 1);
    }
    Temporary = new QCheckBox("Temporary", this);
    Temporary->setChecked(form.Temporary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("&Ok");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(Temporary);
    box->addWidget(buttons);
}

TLockoutForm TLockoutFormDialog::Form() const {
    // Starting from Initial keeps every part of the form that the dialog does not show.
    TLockoutForm form = Initial;
    form.Choice.Poster = Take[0]->isChecked();
    form.Choice.Subject = Take[1]->isChecked();
    form.Choice.File = Take[2]->isChecked();
    form.Choice.Host = Take[3]->isChecked();
    form.Temporary = Temporary->isChecked();
    return form;
}

}  // namespace zorvex
