/*
 * Ties an X11 hot key backend to Qt's event loop with a socket notifier on the backend's
 * descriptor; each readable moment processes the backend's events.
 */
#include "UlmaroAppKit/UI/X11/QtHotKeyWatcher.h"

#include <QSocketNotifier>

namespace ulmaro {

QtHotKeyWatcher::QtHotKeyWatcher(std::shared_ptr<X11HotKeyBackend> backend)
    : backend_(std::move(backend)) {
    int fd = backend_->fileDescriptor();
    if (fd < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The notifier is the connection's context, and `notifier_` is declared after `backend_`, so
    // it is destroyed first and the handler never runs with `backend_` gone.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        // A lost connection stays readable: stop watching it.
        if (!backend_->processEvents()) notifier_->setEnabled(false);
    });
}

QtHotKeyWatcher::~QtHotKeyWatcher() = default;

bool QtHotKeyWatcher::isWatching() const {
    return notifier_ && notifier_->isEnabled();
}

} // namespace ulmaro
