/* A clock for the command round trip that the page cannot give: preloaded (LD_PRELOAD) into
 * the process that answers the page's messages, it notes CLOCK_MONOTONIC each time a reply
 * goes out through webkit_script_message_reply_return_value. When a page makes its calls one
 * after another, the time between two replies is one whole round trip of one call: the reply
 * to the web process, the promise, the page's next call and its way back to the handler.
 *   BENCH_RTT_TRACE=FILE BENCH_RTT_COUNT=N: after N replies, FILE gets their times, one a
 *   line in nanoseconds (written to FILE.part, then renamed). Processes that never reply (the
 *   engine's own) write nothing. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Only pointers to them pass through, so opaque types of our own do. */
typedef struct ScriptMessageReply WebKitScriptMessageReply;
typedef struct JSValue JSCValue;
typedef void (*return_value_fn)(WebKitScriptMessageReply*, JSCValue*);

static return_value_fn real_return_value;
static uint64_t* times;
static size_t count, wanted;
static int done;

static void write_out(void) {
    const char* path = getenv("BENCH_RTT_TRACE");
    if (!path) return;
    char part[4096];
    snprintf(part, sizeof part, "%s.part", path);
    FILE* f = fopen(part, "w");
    if (!f) return;
    for (size_t i = 0; i < count; ++i) fprintf(f, "%llu\n", (unsigned long long)times[i]);
    if (fclose(f) == 0) rename(part, path);
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (!real_return_value) {
        /* dlsym's object pointer to a function pointer, the way POSIX allows. */
        void* real = dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value");
        /* Sizes fixed. */
        /* NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling) */
        memcpy(&real_return_value, &real, sizeof real_return_value);
        const char* n = getenv("BENCH_RTT_COUNT");
        wanted = n ? strtoul(n, NULL, 10) : 0;
        if (wanted) times = calloc(wanted, sizeof *times);
    }
    if (times && !done) {
        times[count++] = (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
        if (count == wanted) {
            done = 1;
            write_out();
        }
    }
    real_return_value(reply, value);
}
