#include "platform/glib_event_sink.h"

#include <glib.h>

#include <utility>

namespace sorabel::platform {

std::shared_ptr<GlibEventSink> GlibEventSink::create(GMainContext* context, Evaluate evaluate) {
  return std::shared_ptr<GlibEventSink>(new GlibEventSink(context, std::move(evaluate)));
}

GlibEventSink::GlibEventSink(GMainContext* context, Evaluate evaluate)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      evaluate_(std::move(evaluate)) {}

GlibEventSink::~GlibEventSink() {
  g_main_context_unref(context_);
}

void GlibEventSink::post(std::string script) {
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return;
    queue_.push_back(std::move(script));
    if (std::exchange(wakePending_, true))
      return;
  }
  // The source keeps the sink alive until it has run; an idle source (rather than
  // g_main_context_invoke) also defers a post made on the loop's own thread.
  auto* self = new std::shared_ptr<GlibEventSink>(shared_from_this());
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<GlibEventSink>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      self, [](gpointer data) { delete static_cast<std::shared_ptr<GlibEventSink>*>(data); });
  g_source_attach(source, context_);
  g_source_unref(source);
}

void GlibEventSink::drain() {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    wakePending_ = false;
    ++wakeups_;
  }
  // Scripts posted while this batch runs land in a new batch behind it: order is kept.
  for (std::string& script : batch) {
    if (evaluate_)
      evaluate_(script);
    std::string().swap(script);  // release each text once it has been handed over
  }
}

void GlibEventSink::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

std::size_t GlibEventSink::wakeups() const {
  std::lock_guard lock(mutex_);
  return wakeups_;
}

}  // namespace sorabel::platform
