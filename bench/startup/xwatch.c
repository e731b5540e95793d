/* Benchmark helper: waits until something shows on the X display and prints the time
 * (CLOCK_MONOTONIC, seconds) at which it did.
 *   bench_xwatch pixel X Y RRGGBB [RRGGBB...] TIMEOUT_S   a root-window pixel takes a colour
 *   bench_xwatch change X Y TIMEOUT_S                       a root-window pixel takes any other colour
 *   bench_xwatch area X Y W H RRGGBB TIMEOUT_S               any pixel of a root-window area does
 *   bench_xwatch mapped TITLE TIMEOUT_S                     a top-level window titled TITLE is viewable
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Windows come and go while the tree is walked; a vanished one is simply not the one sought. */
static int ignore_x_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static int mapped_with_title(Display* d, Window w, const char* title, int depth) {
    if (depth > 4) return 0;
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        int same = strcmp(name, title) == 0;
        XFree(name);
        if (same) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return 1;
        }
    }
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    int found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = mapped_with_title(d, children[i], title, depth + 1);
        if (children) XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    if (!d || argc < 4) {
        fprintf(stderr, "usage: see source\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    Window root = DefaultRootWindow(d);
    double timeout = atof(argv[argc - 1]);
    double start = now();
    int pixel_mode = strcmp(argv[1], "pixel") == 0;
    int area_mode = strcmp(argv[1], "area") == 0;
    int change_mode = strcmp(argv[1], "change") == 0;
    int x = 0, y = 0;
    unsigned int w = 1, h = 1;
    unsigned long colours[16];
    int ncolours = 0;
    if (pixel_mode) {
        if (argc < 6) return 2;
        x = atoi(argv[2]);
        y = atoi(argv[3]);
        for (int i = 4; i < argc - 1 && ncolours < 16; ++i) colours[ncolours++] = strtoul(argv[i], NULL, 16);
    } else if (change_mode) {
        if (argc < 5) return 2;
        x = atoi(argv[2]);
        y = atoi(argv[3]);
        XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 2;
        colours[ncolours++] = XGetPixel(img, 0, 0) & 0xffffff; /* what is there now */
        XDestroyImage(img);
    } else if (area_mode) {
        if (argc < 8) return 2;
        x = atoi(argv[2]);
        y = atoi(argv[3]);
        w = (unsigned int)atoi(argv[4]);
        h = (unsigned int)atoi(argv[5]);
        colours[ncolours++] = strtoul(argv[6], NULL, 16);
    }
    while (now() - start < timeout) {
        if (area_mode) {
            XImage* img = XGetImage(d, root, x, y, w, h, AllPlanes, ZPixmap);
            int hit = 0;
            if (img) {
                for (unsigned int j = 0; j < h && !hit; ++j) {
                    if (img->bits_per_pixel == 32) {
                        /* Directly: a whole area every 2 ms is too slow through XGetPixel. */
                        const unsigned int* row = (const unsigned int*)(img->data + (size_t)j * img->bytes_per_line);
                        for (unsigned int i = 0; i < w && !hit; ++i) hit = (row[i] & 0xffffff) == colours[0];
                    } else {
                        for (unsigned int i = 0; i < w && !hit; ++i)
                            hit = (XGetPixel(img, (int)i, (int)j) & 0xffffff) == colours[0];
                    }
                }
                XDestroyImage(img);
            }
            if (hit) {
                printf("%.6f\n", now());
                return 0;
            }
        } else if (pixel_mode || change_mode) {
            XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
            if (img) {
                unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
                XDestroyImage(img);
                int hit = change_mode && p != colours[0];
                for (int i = 0; i < ncolours && pixel_mode && !hit; ++i) hit = p == colours[i];
                if (hit) {
                    printf("%.6f\n", now());
                    return 0;
                }
            }
        } else if (mapped_with_title(d, root, argv[2], 0)) {
            printf("%.6f\n", now());
            return 0;
        }
        usleep(2000);
    }
    return 1;
}
