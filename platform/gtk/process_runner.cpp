#include "process_runner.hpp"

#include <gio/gio.h>

namespace lumabar::gtk {
namespace {

// Lives until the process has exited and both pipes are drained, so every line precedes close.
struct Run {
    host::CommandEvents events;
    GSubprocess* process = nullptr;
    int open_streams = 2;
    bool exited = false;

    ~Run() { g_object_unref(process); }

    void finish_if_done() {
        if (!exited || open_streams > 0) return;
        host::CommandExit exit;
        if (g_subprocess_get_if_exited(process))
            exit.code = g_subprocess_get_exit_status(process);
        else if (g_subprocess_get_if_signaled(process))
            exit.signal = g_subprocess_get_term_sig(process);
        auto close = std::move(events.on_close);
        delete this;
        if (close) close(exit);
    }
};

struct Stream {
    Run* run;
    GDataInputStream* data;
    bool is_stdout;
};

void read_next(Stream* stream);

void on_line(GObject* source, GAsyncResult* result, gpointer user) {
    auto* stream = static_cast<Stream*>(user);
    gsize length = 0;
    GError* error = nullptr;
    char* line =
        g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
    if (line) {
        auto& sink =
            stream->is_stdout ? stream->run->events.on_stdout : stream->run->events.on_stderr;
        if (sink) sink(std::string(line, length));
        g_free(line);
        read_next(stream);
        return;
    }
    if (error) g_error_free(error);
    Run* run = stream->run;
    g_object_unref(stream->data);
    delete stream;
    --run->open_streams;
    run->finish_if_done();
}

void read_next(Stream* stream) {
    g_data_input_stream_read_line_async(stream->data, G_PRIORITY_DEFAULT, nullptr, on_line, stream);
}

void on_exit(GObject* source, GAsyncResult* result, gpointer user) {
    auto* run = static_cast<Run*>(user);
    g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
    run->exited = true;
    run->finish_if_done();
}

void watch(Run* run, GInputStream* pipe, bool is_stdout) {
    GDataInputStream* data = g_data_input_stream_new(pipe);
    g_data_input_stream_set_newline_type(data, G_DATA_STREAM_NEWLINE_TYPE_LF);
    read_next(new Stream{run, data, is_stdout});
}

} // namespace

Result<void> ProcessRunner::start(const std::vector<std::string>& args,
                                  host::CommandEvents events) {
    std::vector<const char*> argv{program_.c_str()};
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process =
        g_subprocess_newv(argv.data(),
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &error);
    if (!process) {
        std::string text = error->message;
        g_error_free(error);
        return fail(text);
    }
    auto* run = new Run{std::move(events), process};
    watch(run, g_subprocess_get_stdout_pipe(process), true);
    watch(run, g_subprocess_get_stderr_pipe(process), false);
    g_subprocess_wait_async(process, nullptr, on_exit, run);
    return {};
}

} // namespace lumabar::gtk
