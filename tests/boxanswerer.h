// Answers the window's message boxes in tests, from a timer, and finds
// the entries of its context menu.
#ifndef FOLVANE_TESTS_BOXANSWERER_H
#define FOLVANE_TESTS_BOXANSWERER_H

#include "categorizer/FrmDirCategoryBase.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

struct SeenBox
{
    QString title;
    QString text;
    QString informative;
};

// Answers the modal message boxes that appear, in order, with the given
// buttons, and records what each said. A box beyond the list is cancelled.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers) : answers(answers)
    {
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start(10);
    }

    QList<SeenBox> seen;
    // Called with each box before it is answered (the state then).
    std::function<void()> onBox;
    // Leaves later boxes to another answerer.
    void stop() { timer.stop(); }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen << SeenBox{box->windowTitle(), box->text(), box->informativeText()};
        if (onBox)
            onBox();
        const QMessageBox::StandardButton answer = answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
        if (QAbstractButton *button = box->button(answer))
            button->click();
        else
            box->reject();
    }

    QList<QMessageBox::StandardButton> answers;
    QTimer timer;
};

inline QAction *menuAction(FrmDirCategoryBase &form, const QString &text)
{
    for (QAction *act : form.menuPopup->actions()) {
        if (act->text() == text)
            return act;
    }
    return nullptr;
}

#endif
