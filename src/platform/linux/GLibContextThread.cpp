#include "platform/linux/GLibContextThread.h"

// GLib's headers use "signals" as a name; Qt defines it as a keyword macro.
#undef signals
#include <glib.h>

GLibContextThread::GLibContextThread(std::function<void(GMainContext*)> setUp, std::function<void()> tearDown)
    : context_(g_main_context_new()),
      setUp_(std::move(setUp)),
      tearDown_(std::move(tearDown)),
      thread_([this] { run(); }) {}

GLibContextThread::~GLibContextThread() {
    requestStop();
    thread_.join();
    // Drops what is still pending, with its task.
    g_main_context_unref(context_);
}

void GLibContextThread::run() {
    g_main_context_push_thread_default(context_);
    if (setUp_) setUp_(context_);
    // The flag, not a GMainLoop's running state: it stays set however early the
    // stop came, and the wakeup after it makes a waiting iteration return.
    while (!stopping_.load()) g_main_context_iteration(context_, TRUE);
    if (tearDown_) tearDown_();
    g_main_context_pop_thread_default(context_);
    finished_.store(true);
}

void GLibContextThread::requestStop() {
    stopping_.store(true);
    g_main_context_wakeup(context_);
}

void GLibContextThread::post(std::function<void()> task) {
    // An idle source always runs on the thread that iterates the context,
    // never on the caller's (g_main_context_invoke could).
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}
