/*
 * Shows the progress of copying fingerprints from another database file and owns the lifetime of
 * the workers that do it. HandOver fills the one shared window and starts a worker, which then
 * writes into the window's controls by itself. Workers from earlier hand-overs may still be
 * running or waiting for the write token, so the window remembers each one weakly and kills those
 * left when it is destroyed.
 */
#include "CopyInFingerprints.h"

#include "CopyPrints.h"
#include "Implicit.h"
#include "Widgets.h"

#include <QCloseEvent>
#include <QLabel>

#include <utility>

namespace {

constexpr int kLayoutWidth = 502;
constexpr int kLayoutHeight = 109;

QLabel* CentredText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

}  // namespace

CopyInFingerprints::CopyInFingerprints() : layout_(QSize(kLayoutWidth, kLayoutHeight)) {
    using enum platform::LockedLayout::Lock;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Copy Fingerprints");
    setFont(platform::ClassicFont(10));
    // Equal minimum and maximum heights fix the height at 109 and leave only the width to the
    // user.
    setMinimumSize(64, kLayoutHeight);
    setMaximumSize(32000, kLayoutHeight);
    resize(kLayoutWidth, kLayoutHeight);

    stProgress = layout_.Add(CentredText("Importing fingerprints from:", this), {1, 7, 500, 25}, Left | Top | Right);
    stPath = layout_.Add(CentredText("Database path", this), {1, 37, 500, 25}, Left | Top | Right);
    Bar = layout_.Add(new platform::ProgressBar(this), {20, 74, 462, 17}, Left | Top | Right);
}

CopyInFingerprints::~CopyInFingerprints() {
    // The workers write into this window between their yields: none may outlive it, however it goes.
    for (const std::weak_ptr<CopyPrints>& started : started_)
        if (const std::shared_ptr<CopyPrints> worker = started.lock()) worker->Kill();
}

void CopyInFingerprints::HandOver(int64_t TotalPrints, const QString& path,
                                  std::shared_ptr<platform::SQLiteDatabase> ImportDB) {
    CopyInFingerprints* w = platform::Implicit<CopyInFingerprints>::Get();
    w->TotalPrints = TotalPrints;
    w->stPath->setText(path);
    // An earlier worker keeps its own share of its database, so replacing the member does not
    // close a file that is still being read.
    w->ImportDB = std::move(ImportDB);
    platform::ShowWindow<CopyInFingerprints>();
    w->ProcessPrints();
}

void CopyInFingerprints::ProcessPrints() {
    t = std::make_shared<CopyPrints>();
    t->TotalPrints = TotalPrints;
    t->ImportDB = ImportDB;
    t->window = this;
    // Drops entries of workers that no longer exist, so the list does not grow with every copy.
    std::erase_if(started_, [](const std::weak_ptr<CopyPrints>& started) { return started.expired(); });
    started_.push_back(t);
    // Comes last because the worker reads TotalPrints, ImportDB and window from its own fields
    // during the run.
    t->Run();
}

void CopyInFingerprints::closeEvent(QCloseEvent* event) {
    // Killing unwinds the worker before Kill() returns: its transaction is rolled back and the token is free.
    if (t) t->Kill();
    event->accept();
}

void CopyInFingerprints::resizeEvent(QResizeEvent* event) {
    layout_.Apply(size());
    QWidget::resizeEvent(event);
}
