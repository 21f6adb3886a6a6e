/*
 * setup_window.cpp - the setup window: one fixed window laid out in pixels,
 * with the install running on a worker thread.
 *
 * The UI thread owns every window. The worker runs do_install and talks to
 * the window only by posting: WM_SETUP_LOG (from setup_log), WM_SETUP_PROGRESS
 * (from on_progress), WM_SETUP_ASK (from ask_retry, when a file of the disc
 * cannot be read, another program holds a file the install writes, or the
 * game runs from the install folder; the worker then waits for the answer)
 * and WM_SETUP_DONE (at
 * its end). busy and done_ok belong to the UI thread; last belongs to the
 * worker; opts is written only by the Install command, before the worker
 * starts.
 *
 * A confirmed Stop, or the end of the session, is told to the worker through
 * stop_ask (util.h), which every wait of the install hears, the disc's
 * included; it is also the answer to any question: an open one is answered
 * Cancel and closed, and none is asked after it. While an install runs the
 * window asks Windows not to end the session; when it ends anyway, the
 * install is stopped and rolled back before the window lets it go.
 *
 * The layout is given in pixels at 96 DPI and scaled by the window's DPI / 96;
 * the window follows a change of DPI (WM_DPICHANGED) by laying itself out
 * again. The texts are the player's language (texts.h), shown through the
 * wide calls; where a language needs more room than the English layout
 * gives, the layout gives it (fit_layout), in every state of the window.
 * Every child but the labels, the progress bar and the status line is a
 * tab stop, so the dialog navigation of the message loop works the window by
 * keyboard. Every message box shown while the window exists is owned by it.
 */
#ifdef _WIN32

#include "cdsrc.h"
#include "game_install.h"
#include "question.h"
#include "setup.h"
#include "setup_log.h"
#include "texts.h"
#include "util.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <dbt.h>

#include <atomic>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { WM_SETUP_PROGRESS = 0x8002, WM_SETUP_DONE = 0x8003, WM_SETUP_ASK = 0x8004, WM_SETUP_FOUND = 0x8005 };
enum { ID_IMAGE = 101, ID_FOLDER = 102, ID_BROWSE = 103, ID_INSTALL = 104, ID_CANCEL = 105 };

static HWND hwnd;
static HFONT font;
static HWND e_cd, e_dir, c_start, c_desk, prog, st, lst, b_install, b_close;
static int busy;
static int done_ok;
static int last = -1;
/* The worker is removing what it wrote after a Stop: the status stays. */
static int stopping;
/* The window was asked to close while stopping: it closes at the end. */
static int close_asked;
static int exit_code;
/* The worker's thread while an install runs, for the end of the session. */
static HANDLE worker_thread;
/* Set on the probe thread alone. */
static thread_local int on_probe_thread;

/* One search of the probe thread: the whole detection (root empty) or the
   drive root that a disc was put into. The UI thread owns it before the
   thread starts and again once WM_SETUP_FOUND has brought it back. */
struct probe_job {
    char root[4];
    char found[PATH_CAP];
    /* The install folder when the search began: without a disc, its own
       copy of the disc serves as the disc. */
    char dir[PATH_CAP];
    /* Installs started when the job began: one started since outdates it. */
    int installs;
    /* Set by the UI thread when an install starts: no further candidate. */
    std::atomic<int> give_up;
};
/* The job out on the probe thread, none when no search runs. */
static probe_job *probe;
static HANDLE probe_thread;
/* The drives (bit 0 = A:) into which a disc was put while a search ran. */
static DWORD probe_pending;
static int installs_started;
/* The player typed or chose a source in the disc box (or gave /cd). */
static int cd_chosen;
/* The window itself is setting the disc box: its EN_CHANGE is no choice. */
static int setting_cd;
/* The drive root that a search put into the disc box, empty when none. */
static char cd_found[4];

/* The DPI the window is laid out for, and each child with its place at 96 DPI. */
static UINT dpi = 96;
struct placed {
    HWND w;
    int x, y, cx, cy;
};
/* The children in creation order. */
enum {
    K_INTRO, K_CD_LABEL, K_CD, K_IMAGE, K_FOLDER, K_DIR_LABEL, K_DIR, K_BROWSE, K_START, K_DESK, K_PROG, K_STATUS,
    K_LIST, K_INSTALL, K_CLOSE, K_COUNT
};
static placed kids[K_COUNT];
static int nkids;
/* The child that had the focus when the window was last deactivated. */
static HWND focus;

/* How long the end of the session waits for a stopped install's rollback. */
enum { SESSION_WAIT_MS = 4000 };

static const DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
enum { CLIENT_W = 630, CLIENT_H = 420 };
/* The client height at 96 DPI: more than CLIENT_H where a language's texts
   need more lines than the English ones (fit_layout). */
static int client_h = CLIENT_H;

/* A UTF-8 text as UTF-16 in out, cut to cap - 1 characters. */
static const wchar_t *wide(const char *utf8, wchar_t *out, int cap)
{
    out[0] = 0;
    if (!MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, cap)) {
        /* too long: the part that fits */
        int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
        wchar_t *all = n > 0 ? (wchar_t *)malloc((size_t)n * sizeof *all) : NULL;
        if (all && MultiByteToWideChar(CP_UTF8, 0, utf8, -1, all, n) == n) {
            memcpy(out, all, (size_t)(cap - 1) * sizeof *out);
            out[cap - 1] = 0;
        }
        free(all);
    }
    return out;
}

/* Shows the text of id in the control. */
static void set_text(HWND w, text_id id)
{
    wchar_t t[1024];
    SetWindowTextW(w, wide(tx(id), t, 1024));
}

/* A message box of the setup, owned by the window; text is UTF-8. */
static int box(const char *text, unsigned flags)
{
    return pf_message_box_owned(hwnd, text, tx(TX_SETUP_CAPTION), flags);
}

/* A length of the 96-DPI layout at the window's DPI, rounded. */
static int px(int v) { return MulDiv(v, (int)dpi, 96); }

/* The per-monitor DPI calls exist from Windows 10 (1607) on; the setup also runs
   on older Windows, where the manifest makes it system-aware and the screen's
   DPI is the window's. So they are looked up, not imported. */
static FARPROC user32_proc(const char *name) { return GetProcAddress(GetModuleHandleA("user32.dll"), name); }

static UINT window_dpi(HWND w)
{
    typedef UINT(WINAPI * dpi_for_window)(HWND);
    dpi_for_window f = (dpi_for_window)(void *)user32_proc("GetDpiForWindow");
    UINT d = f ? f(w) : 0;
    if (!d) {
        HDC dc = GetDC(NULL);
        d = (UINT)GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(NULL, dc);
    }
    return d ? d : 96;
}

/* The message font at the given DPI. Without the per-DPI query the system's
   metrics (at the system DPI) are scaled to it. */
static HFONT make_font(UINT at)
{
    typedef BOOL(WINAPI * spi_for_dpi)(UINT, UINT, PVOID, UINT, UINT);
    spi_for_dpi f = (spi_for_dpi)(void *)user32_proc("SystemParametersInfoForDpi");
    if (f) {
        NONCLIENTMETRICSW ncm;
        memset(&ncm, 0, sizeof ncm);
        ncm.cbSize = sizeof ncm;
        if (f(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, at)) return CreateFontIndirectW(&ncm.lfMessageFont);
    }
    /* The size that includes iPaddedBorderWidth, as Vista and later expect. */
    static_assert(sizeof(NONCLIENTMETRICSA) == 344, "NONCLIENTMETRICSA with iPaddedBorderWidth");
    NONCLIENTMETRICSA ncm;
    memset(&ncm, 0, sizeof ncm);
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    UINT system = window_dpi(NULL);
    ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, (int)at, (int)system);
    return CreateFontIndirectA(&ncm.lfMessageFont);
}

/* The outer size of the window whose client area is the layout's at the DPI. */
static SIZE frame_size(UINT at)
{
    typedef BOOL(WINAPI * adjust_for_dpi)(LPRECT, DWORD, BOOL, DWORD, UINT);
    adjust_for_dpi f = (adjust_for_dpi)(void *)user32_proc("AdjustWindowRectExForDpi");
    RECT r = {0, 0, MulDiv(CLIENT_W, (int)at, 96), MulDiv(client_h, (int)at, 96)};
    if (!f || !f(&r, WINDOW_STYLE, FALSE, 0, at)) AdjustWindowRect(&r, WINDOW_STYLE, FALSE);
    SIZE s = {r.right - r.left, r.bottom - r.top};
    return s;
}

/* Creates one child of the main window with the dialog font; text is UTF-8;
   x, y, w and h are 96-DPI pixels, kept for a later change of DPI. */
static HWND mk(const wchar_t *cls, const char *text, DWORD style, int x, int y, int w, int h, int id)
{
    DWORD ex = wcscmp(cls, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0;
    wchar_t t[1024];
    HWND c = CreateWindowExW(ex, cls, wide(text, t, 1024), style | WS_CHILD | WS_VISIBLE, px(x), px(y), px(w), px(h),
                             hwnd, (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), NULL);
    SendMessageA(c, WM_SETFONT, (WPARAM)font, TRUE);
    if (nkids < (int)(sizeof kids / sizeof kids[0])) kids[nkids++] = {c, x, y, w, h};
    return c;
}

/* The status line's text, UTF-8; a screen reader hears it change. */
static void set_status(const char *utf8)
{
    wchar_t t[1024];
    SetWindowTextW(st, wide(utf8, t, 1024));
    pf_name_changed(st);
}

/* The width of a text in one line, and the height of a text wrapped at width,
   in pixels of the window's font. */
static SIZE text_size(const char *utf8, int width)
{
    wchar_t t[1024];
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r = {0, 0, width, 0};
    UINT how = width ? DT_WORDBREAK : DT_SINGLELINE;
    DrawTextW(dc, wide(utf8, t, 1024), -1, &r, DT_CALCRECT | DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS | how);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    SIZE s = {r.right - r.left, r.bottom - r.top};
    return s;
}

/* Pixels at the window's DPI as 96-DPI pixels, rounded up. */
static int units(int pixels) { return (pixels * 96 + (int)dpi - 1) / (int)dpi; }

static int wider(const char *a, const char *b)
{
    int wa = text_size(a, 0).cx, wb = text_size(b, 0).cx;
    return wa > wb ? wa : wb;
}

static int at_least(int v, int min) { return v > min ? v : min; }

/* The English layout, widened and lengthened where the language's texts need
   more room, in 96-DPI pixels measured in the window's font at its DPI (the
   measure changes with the DPI, as the font's hinting does). A button has
   room for its text and both its edges; a check box for its square, the gap
   and its text; a text that wraps (the introduction, the status line) has
   all its lines, with the rows below moved down and the window lengthened;
   the status line holds the longest text of every state. */
static void fit_layout(void)
{
    /* The English layout, the places that window_run gives mk. */
    static const placed base[K_COUNT] = {
        {0, 16, 14, 600, 36},  {0, 16, 66, 90, 20},    {0, 110, 62, 360, 24},  {0, 478, 62, 66, 24},
        {0, 548, 62, 66, 24},  {0, 16, 98, 90, 20},    {0, 110, 94, 360, 24},  {0, 478, 94, 136, 24},
        {0, 16, 134, 200, 22}, {0, 230, 134, 200, 22}, {0, 16, 168, 598, 18},  {0, 16, 192, 598, 20},
        {0, 16, 216, 598, 110}, {0, 418, 336, 96, 30}, {0, 518, 336, 96, 30},
    };
    enum { RIGHT = 614, BUTTON_EDGES = 16, CHECK_BOX = 13 + 4 + 6 };
    placed k[K_COUNT];
    memcpy(k, base, sizeof k);

    /* The two rows of boxes: labels, edit boxes, the picker buttons at the right. */
    int label = at_least(units(wider(tx(TX_CD_LABEL), tx(TX_DIR_LABEL))) + 2, 90);
    int image = at_least(units(text_size(tx(TX_IMAGE_BUTTON), 0).cx) + BUTTON_EDGES, 66);
    int folder = at_least(units(text_size(tx(TX_FOLDER_BUTTON), 0).cx) + BUTTON_EDGES, 66);
    int browse = at_least(at_least(units(text_size(tx(TX_BROWSE_BUTTON), 0).cx) + BUTTON_EDGES, 136), image + 4 + folder);
    int right = RIGHT - browse;
    k[K_CD_LABEL].cx = k[K_DIR_LABEL].cx = label;
    k[K_CD].x = k[K_DIR].x = 16 + label + 4;
    k[K_CD].cx = k[K_DIR].cx = right - 8 - k[K_CD].x;
    k[K_IMAGE].x = right;
    k[K_IMAGE].cx = image;
    k[K_FOLDER].x = right + image + 4;
    k[K_FOLDER].cx = RIGHT - k[K_FOLDER].x;
    k[K_BROWSE].x = right;
    k[K_BROWSE].cx = browse;

    /* The check boxes side by side, each as wide as its text. */
    k[K_START].cx = at_least(units(text_size(tx(TX_STARTMENU_CHECK), 0).cx) + CHECK_BOX, 200);
    k[K_DESK].x = at_least(16 + k[K_START].cx + 14, 230);
    k[K_DESK].cx = at_least(units(text_size(tx(TX_DESKTOP_CHECK), 0).cx) + CHECK_BOX, 200);
    if (k[K_DESK].x + k[K_DESK].cx > RIGHT) k[K_DESK].cx = RIGHT - k[K_DESK].x;

    /* The buttons at the bottom right: each fits both of its texts. */
    k[K_CLOSE].cx = at_least(units(wider(tx(TX_CANCEL_BUTTON), tx(TX_CLOSE_BUTTON))) + BUTTON_EDGES, 96);
    k[K_INSTALL].cx = at_least(units(wider(tx(TX_INSTALL_BUTTON), tx(TX_PLAY_BUTTON))) + BUTTON_EDGES, 96);
    k[K_CLOSE].x = RIGHT - k[K_CLOSE].cx;
    k[K_INSTALL].x = k[K_CLOSE].x - 4 - k[K_INSTALL].cx;

    /* The texts that wrap, and the rows below them. */
    int intro = at_least(units(text_size(tx(TX_INTRO), px(k[K_INTRO].cx)).cy) + 1, k[K_INTRO].cy);
    static const text_id states[] = {TX_READY,     TX_INSTALLING, TX_INSTALLED, TX_FAILED,  TX_REMOVING,
                                     TX_FAILED_LEFT, TX_LOOKING,    TX_FOUND,     TX_OWN_COPY};
    int status = k[K_STATUS].cy;
    for (size_t i = 0; i < sizeof states / sizeof states[0]; i++)
        status = at_least(units(text_size(tx(states[i]), px(k[K_STATUS].cx)).cy) + 1, status);
    int below_intro = intro - k[K_INTRO].cy, below_status = status - k[K_STATUS].cy;
    k[K_INTRO].cy = intro;
    k[K_STATUS].cy = status;
    for (int i = K_INTRO + 1; i < K_COUNT; i++) k[i].y += below_intro + (i > K_STATUS ? below_status : 0);
    client_h = CLIENT_H + below_intro + below_status;

    for (int i = 0; i < nkids && i < K_COUNT; i++) {
        HWND w = kids[i].w;
        kids[i] = k[i];
        kids[i].w = w;
    }
}

/* Every child in its place at the window's DPI, with the window's font. */
static void place_children(void)
{
    for (int i = 0; i < nkids; i++) {
        placed *k = &kids[i];
        SetWindowPos(k->w, NULL, px(k->x), px(k->y), px(k->cx), px(k->cy), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(k->w, WM_SETFONT, (WPARAM)font, TRUE);
    }
}

/* The window moved to a monitor of another DPI, or the DPI changed: every
   child again at the new scale with a font made for it, the layout measured
   again in it, the window at the top left corner that the system suggests. */
static void change_dpi(UINT to, const RECT *suggested)
{
    dpi = to;
    HFONT old = font;
    font = make_font(dpi);
    fit_layout();
    place_children();
    if (old) DeleteObject(old); /* no child uses it any more */
    SIZE outer = frame_size(dpi);
    SetWindowPos(hwnd, NULL, suggested->left, suggested->top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

/* Lets the user pick a folder and puts its path into the edit box; for the
   install folder (game_folder set) the game's own folder inside the picked
   one, unless that is empty or holds the game already. */
static void browse_folder(HWND edit, text_id title, int game_folder)
{
    wchar_t name[MAX_PATH], picked[MAX_PATH], t[512];
    BROWSEINFOW bi;
    memset(&bi, 0, sizeof bi);
    bi.hwndOwner = hwnd;
    bi.pszDisplayName = name;
    bi.lpszTitle = wide(tx(title), t, 512);
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST item = SHBrowseForFolderW(&bi);
    if (!item) return;
    /* The install works on code-page paths, as the edit box gives them. */
    char path[PATH_CAP];
    if (SHGetPathFromIDListW(item, picked) &&
        WideCharToMultiByte(CP_ACP, 0, picked, -1, path, sizeof path, NULL, NULL)) {
        char dir[PATH_CAP];
        if (game_folder)
            install_folder_in(path, dir);
        else
            snprintf(dir, sizeof dir, "%s", path);
        SetWindowTextA(edit, dir);
    }
    CoTaskMemFree(item);
}

/* The common controls and the file dialog are loaded by the window only: a
   silent install or an uninstall stage never pays for them (under Wine,
   loading the common controls starts the desktop process). */
static void *window_dll_fn(const char *dll, const char *name)
{
    HMODULE m = LoadLibraryA(dll);
    void *f = m ? (void *)GetProcAddress(m, name) : NULL;
    if (!f) setup_log("cannot load %s from %s (error %lu)", name, dll, (unsigned long)GetLastError());
    return f;
}

/* Appends s and its terminator at *at, within the buffer's end. */
static void append_z(wchar_t **at, const wchar_t *end, const wchar_t *s)
{
    size_t n = wcslen(s) + 1;
    if (*at + n >= end) return; /* the list's own terminator must fit */
    memcpy(*at, s, n * sizeof **at);
    *at += n;
}

static void pick_image(void)
{
    wchar_t file[PATH_CAP], filter[512], title[256], t[256];
    char text[PATH_CAP];
    memset(file, 0, sizeof file);
    GetWindowTextW(e_cd, file, PATH_CAP);
    GetWindowTextA(e_cd, text, sizeof text);
    if (is_dir(text)) file[0] = 0; /* a folder is no file name to start from */
    /* Pairs of a name and its patterns, each ended by a NUL, the list by one more. */
    wchar_t *at = filter, *end = filter + sizeof filter / sizeof filter[0];
    append_z(&at, end, wide(tx(TX_IMAGE_FILTER), t, 256));
    append_z(&at, end, L"*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi");
    append_z(&at, end, wide(tx(TX_ALL_FILES), t, 256));
    append_z(&at, end, L"*.*");
    *at = 0;
    OPENFILENAMEW ofn;
    memset(&ofn, 0, sizeof ofn);
    static_assert(sizeof(OPENFILENAMEW) == 152, "the full OPENFILENAMEW");
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = PATH_CAP;
    ofn.lpstrTitle = wide(tx(TX_IMAGE_TITLE), title, 256);
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    typedef BOOL(WINAPI * open_fn)(OPENFILENAMEW *);
    open_fn open = (open_fn)window_dll_fn("comdlg32.dll", "GetOpenFileNameW");
    if (open && open(&ofn)) SetWindowTextW(e_cd, file);
}

/* The progress callback: posts the permille only when it changes. Runs on
   the worker thread. */
static int on_progress(uint64_t done, uint64_t total, void *user)
{
    (void)user;
    if (stop_is_asked()) return 0;
    uint64_t p = total == 0 ? 0 : (uint64_t)((unsigned __int128)done * 1000 / total);
    if (p > 1000) p = 1000;
    if ((int)p == last) return 1;
    if (hwnd && !silent) {
        last = (int)p;
        PostMessageA(hwnd, WM_SETUP_PROGRESS, (WPARAM)p, 0);
    }
    return 1;
}

/* The question about a file of the disc that cannot be read, a file held by
   another program or the game running from the install folder: the worker
   posts it with the name and waits on the channel (question.h); the UI thread
   shows the box and answers. */
static question *asked;
/* A question box is open (on the UI thread). */
static int asking;

typedef struct ask_post {
    int what;
    const char *name;
} ask_post;

/* Posts the question with a heap copy of its name, which on_ask frees. */
static int post_ask(void *ctx)
{
    const ask_post *a = (const ask_post *)ctx;
    size_t n = strlen(a->name) + 1;
    char *copy = (char *)malloc(n);
    if (!copy) return 0;
    memcpy(copy, a->name, n);
    if (!PostMessageA(hwnd, WM_SETUP_ASK, (WPARAM)a->what, (LPARAM)copy)) {
        free(copy);
        return 0;
    }
    return 1;
}

/* Asks the window whether to try again; what: 0 for a file of the disc that
   cannot be read, else ASK_HELD_FILE or ASK_GAME_RUNNING. Runs on the worker
   thread. After a Stop nothing is asked: the answer is Cancel. */
static int ask_again(int what, const char *name)
{
    /* The search behind the window asks nothing: a drive that cannot be read
       is no game disc to it. */
    if (on_probe_thread) return 0;
    ask_post a = {what, name};
    return asked ? question_ask(asked, post_ask, &a) : 0;
}

/* The disc's question (a cd_ask_fn). */
static int ask_retry(const char *name, void *user)
{
    (void)user;
    return ask_again(0, name);
}

/* The install's question about a file held or the game running (a
   held_ask_fn). */
static int ask_held_retry(int what, const char *path, void *user)
{
    (void)user;
    return ask_again(what, path);
}

/* Shows the question on the UI thread, whose message loop keeps the window
   painted while the box is open. */
static void on_ask(int what, char *name)
{
    /* A path in UTF-8 takes up to three bytes for a code-page byte. */
    char named[3 * PATH_CAP], text[3 * PATH_CAP + 600];
    pf_cp_to_utf8(name, named, sizeof named);
    free(name);
    text_id id = what == ASK_HELD_FILE ? TX_HELD_FILE : what == ASK_GAME_RUNNING ? TX_GAME_RUNNING : TX_DISC_UNREADABLE;
    snprintf(text, sizeof text, tx(id), named);
    /* A question that arrives after the Stop is not shown. */
    int retry = 0;
    if (!stop_is_asked()) {
        asking = 1;
        /* A minimised setup waits for the player: its taskbar button says so. */
        pf_taskbar_progress(hwnd, PF_TASKBAR_PAUSED, (unsigned)SendMessageA(prog, PBM_GETPOS, 0, 0));
        retry = box(text, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
        asking = 0;
        if (busy) pf_taskbar_progress(hwnd, PF_TASKBAR_NORMAL, (unsigned)SendMessageA(prog, PBM_GETPOS, 0, 0));
    }
    question_answer(asked, retry && !stop_is_asked());
}

/* Closes an open question box as its Cancel button would. */
static BOOL CALLBACK cancel_box(HWND w, LPARAM owner)
{
    char cls[16];
    if (GetWindow(w, GW_OWNER) == (HWND)owner && GetClassNameA(w, cls, sizeof cls) && strcmp(cls, "#32770") == 0)
        PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

/* The answer to every question after a Stop (asked before this): Cancel. An
   open box is closed (its on_ask then answers); a worker whose question is
   still on its way is woken and answers Cancel itself, should the UI thread
   not come back to it (the end of the session waits for the worker). */
static void cancel_questions(void)
{
    if (asking) EnumThreadWindows(GetCurrentThreadId(), cancel_box, (LPARAM)hwnd);
    if (asked) question_wake(asked);
}

/* While an install runs, Windows is given a reason not to end the session,
   shown to the user who shuts down. The calls exist from Vista on: looked up. */
static void block_shutdown(int on)
{
    typedef BOOL(WINAPI * create_fn)(HWND, LPCWSTR);
    typedef BOOL(WINAPI * destroy_fn)(HWND);
    if (on) {
        create_fn f = (create_fn)(void *)user32_proc("ShutdownBlockReasonCreate");
        wchar_t t[256];
        if (f) f(hwnd, wide(tx(TX_SHUTDOWN_REASON), t, 256));
    } else {
        destroy_fn f = (destroy_fn)(void *)user32_proc("ShutdownBlockReasonDestroy");
        if (f) f(hwnd);
    }
}

static DWORD WINAPI worker(LPVOID param)
{
    (void)param;
    unsigned long stayed = 0;
    int ok = do_install_ex(&opts, on_progress, NULL, &stayed);
    PostMessageA(hwnd, WM_SETUP_DONE, (WPARAM)ok, (LPARAM)stayed);
    return 0;
}

static int probe_go_on(void *job) { return !((probe_job *)job)->give_up; }

/* The probe thread: one search, then its job goes back to the window (or is
   freed when the window has gone). Its lines go to the log file only. */
static DWORD WINAPI probe_main(LPVOID param)
{
    probe_job *job = (probe_job *)param;
    on_probe_thread = 1;
    log_thread_file_only(1);
    if (job->root[0]) {
        if (game_disc_at(job->root)) snprintf(job->found, sizeof job->found, "%s", job->root);
    } else {
        detect_disc(job->found, probe_go_on, job);
        if (!job->found[0] && !job->give_up) take_installed_copy(job->dir, job->found);
    }
    if (!PostMessageA(hwnd, WM_SETUP_FOUND, 0, (LPARAM)job)) delete job;
    return 0;
}

/* Starts a search (root none: the whole detection) on the probe thread and
   shows that the window looks; 0 when the thread cannot start. One at a
   time: the caller checks that none is out. */
static int probe_start(const char *root)
{
    probe_job *job = new (std::nothrow) probe_job();
    if (!job) return 0;
    snprintf(job->root, sizeof job->root, "%s", root ? root : "");
    snprintf(job->dir, sizeof job->dir, "%s", opts.dir);
    job->installs = installs_started;
    HANDLE t = CreateThread(NULL, 0, probe_main, job, 0, NULL);
    if (!t) {
        setup_log("ERROR: cannot look for the game disc (error %lu)", GetLastError());
        delete job;
        return 0;
    }
    probe = job;
    probe_thread = t;
    set_status(tx(TX_LOOKING));
    return 1;
}

/* The next drive into which a disc was put, while no install runs. */
static void probe_next_pending(void)
{
    if (probe || busy || done_ok) return;
    for (int d = 2; d < 26 && probe_pending; d++) {
        if (!(probe_pending & (1u << d))) continue;
        probe_pending &= ~(1u << d);
        char root[4] = {(char)('A' + d), ':', '\\', 0};
        if (probe_start(root)) return;
    }
}

/* The disc box's text, set by the window: no choice of the player's. */
static void set_cd_box(const char *text)
{
    setting_cd = 1;
    SetWindowTextA(e_cd, text);
    setting_cd = 0;
}

/* A search has ended: its result goes into the disc box unless the player
   has chosen a source or an install has started since it began. */
static void on_found(probe_job *job)
{
    if (job == probe) {
        probe = NULL;
        CloseHandle(probe_thread);
        probe_thread = NULL;
    }
    int current = job->installs == installs_started && !busy && !done_ok;
    if (current) {
        char text[400];
        if (job->found[0] && !cd_chosen) {
            set_cd_box(job->found);
            /* A drive root only: the one a removal empties again. */
            snprintf(cd_found, sizeof cd_found, "%s", strlen(job->found) == 3 ? job->found : "");
            if (GetFocus() == e_cd) SetFocus(b_install);
        }
        if (job->found[0] && !cd_chosen && job->root[0]) {
            snprintf(text, sizeof text, tx(TX_FOUND), job->root);
            set_status(text);
        } else if (job->found[0] && !cd_chosen && source_is_own_copy(job->found, job->dir)) {
            set_status(tx(TX_OWN_COPY));
        } else {
            set_status(tx(TX_READY));
        }
    }
    delete job;
    probe_next_pending();
}

/* WM_DEVICECHANGE: a disc put into a CD drive is probed; a drive whose disc
   the search put into the box and that has gone empties the box again. */
static void on_device_change(WPARAM event, const DEV_BROADCAST_HDR *h)
{
    if (!h || h->dbch_devicetype != DBT_DEVTYP_VOLUME) return;
    const DEV_BROADCAST_VOLUME *v = (const DEV_BROADCAST_VOLUME *)h;
    if (event == DBT_DEVICEARRIVAL) {
        if (!(v->dbcv_flags & DBTF_MEDIA) || busy || done_ok) return;
        for (int d = 2; d < 26; d++) {
            char root[4] = {(char)('A' + d), ':', '\\', 0};
            if ((v->dbcv_unitmask & (1u << d)) && GetDriveTypeA(root) == DRIVE_CDROM) probe_pending |= 1u << d;
        }
        probe_next_pending();
    } else if (event == DBT_DEVICEREMOVECOMPLETE && cd_found[0] && !cd_chosen && !busy) {
        int d = (cd_found[0] & ~0x20) - 'A';
        if (d < 0 || d >= 26 || !(v->dbcv_unitmask & (1u << d))) return;
        cd_found[0] = 0;
        set_cd_box("");
        if (!probe) set_status(tx(TX_READY));
    }
}

static void start_install(void)
{
    GetWindowTextA(e_cd, opts.cd, sizeof opts.cd);
    GetWindowTextA(e_dir, opts.dir, sizeof opts.dir);
    opts.startmenu = SendMessageA(c_start, BM_GETCHECK, 0, 0) == BST_CHECKED;
    opts.desktop = SendMessageA(c_desk, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (!opts.cd[0] || !opts.dir[0]) {
        box(tx(TX_CHOOSE_BOTH), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    /* The thread first: when it cannot start, the window stays as it was
       (Ready or Failed) and says why. Its posts wait in the queue until this
       command has returned, so the state below is set before any of them. */
    stop_reset();
    HANDLE t = CreateThread(NULL, 0, worker, NULL, 0, NULL);
    if (!t) {
        setup_log("ERROR: cannot start the installation (error %lu)", GetLastError());
        box(tx(TX_NOT_STARTED), MB_OK | MB_ICONERROR);
        return;
    }
    worker_thread = t;
    busy = 1;
    exit_code = 0; /* a stop of an earlier run that left files is over */
    /* The search gives way: it probes no further candidate, and its result
       no longer changes the disc box. */
    installs_started++;
    if (probe) probe->give_up = 1;
    probe_pending = 0;
    block_shutdown(1);
    pf_taskbar_progress(hwnd, PF_TASKBAR_NORMAL, 0);
    /* A disabled control cannot keep the focus; without a focused child the
       keys would reach no window, and Escape must still ask to stop. */
    if (GetFocus() == b_install) SetFocus(b_close);
    EnableWindow(b_install, FALSE);
    set_text(b_close, TX_CANCEL_BUTTON);
    set_status(tx(TX_INSTALLING));
}

/* Starts the game and closes the setup; when the game cannot be started the
   user is told and the window stays, so that Play can be tried again. */
static void play(void)
{
    char base[PATH_CAP], exe[780];
    /* Joined as the install joined it: "D:\" gives "D:\kelpmire.exe". */
    if (!install_base(base, opts.dir)) snprintf(base, sizeof base, "%s", opts.dir);
    snprintf(exe, sizeof exe, "%s\\kelpmire.exe", base);
    /* The Ex form with no error UI of its own: the failure is reported once,
       in the setup's words, and the error code is the system's. */
    SHELLEXECUTEINFOA sei;
    memset(&sei, 0, sizeof sei);
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_FLAG_NO_UI;
    sei.lpVerb = "open";
    sei.lpFile = exe;
    sei.lpDirectory = opts.dir;
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&sei)) {
        unsigned long err = GetLastError();
        if (!err) err = (unsigned long)(INT_PTR)sei.hInstApp;
        setup_log("ERROR: cannot start %s (error %lu)", exe, err);
        char text[400];
        snprintf(text, sizeof text, tx(TX_PLAY_FAILED), err);
        box(text, MB_OK | MB_ICONERROR);
        return;
    }
    DestroyWindow(hwnd);
}

/* Tells the worker to stop and shows that it is cleaning up. */
static void stop_install(void)
{
    stopping = 1;
    stop_ask();
    cancel_questions();
    EnableWindow(b_close, FALSE);
    set_status(tx(TX_REMOVING));
}

static void close_request(void)
{
    if (!busy) {
        DestroyWindow(hwnd);
        return;
    }
    if (stopping) { /* the worker is cleaning up: the window closes after it */
        close_asked = 1;
        return;
    }
    if (box(tx(TX_STOP_QUESTION), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    /* The install may have finished while the question was open. */
    if (!busy) {
        DestroyWindow(hwnd);
        return;
    }
    /* Ending the process here would cut a file in half and leave the folder
       half-written: the worker stops at its next piece (or at once, while it
       waits for the disc), removes what it wrote, and its WM_SETUP_DONE
       closes the window with exit code 1. */
    stop_install();
}

/* The session ends while an install runs (the user forced it past the
   refusal): the install is stopped and rolled back before Windows ends the
   process, which it does once this returns. Bounded, as Windows waits only a
   few seconds for a window at this point. */
static void end_session(void)
{
    if (!stopping) stop_install();
    if (worker_thread) WaitForSingleObject(worker_thread, SESSION_WAIT_MS);
}

static LRESULT CALLBACK wndproc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SETUP_LOG: {
        char *line = (char *)lp;
        LRESULT i = SendMessageA(lst, LB_ADDSTRING, 0, (LPARAM)line);
        SendMessageA(lst, LB_SETCURSEL, (WPARAM)i, 0);
        /* The status line follows the log, which is English: in another
           language it keeps saying that the install runs, in the player's
           words, and the lines go to the list alone. */
        if (!stopping && texts_english()) {
            SetWindowTextA(st, line);
            pf_name_changed(st);
        }
        free(line);
        return 0;
    }
    case WM_SETUP_ASK:
        on_ask((int)wp, (char *)lp);
        return 0;
    case WM_SETUP_PROGRESS:
        SendMessageA(prog, PBM_SETPOS, wp, 0);
        if (!asking) pf_taskbar_progress(hwnd, PF_TASKBAR_NORMAL, (unsigned)wp);
        return 0;
    case WM_SETUP_FOUND:
        on_found((probe_job *)lp);
        return 0;
    case WM_DEVICECHANGE:
        on_device_change(wp, (const DEV_BROADCAST_HDR *)lp);
        return TRUE;
    case WM_SETUP_DONE:
        busy = 0;
        block_shutdown(0);
        if (worker_thread) CloseHandle(worker_thread);
        worker_thread = NULL;
        if (stopping || close_asked) {
            /* A stopped install ends the setup, as it always has, with 1;
               one that finished before it heard the stop is installed. One
               whose files could not all be removed stays to say so. */
            stopping = 0;
            close_asked = 0;
            if (!wp) exit_code = 1;
            if (!lp) {
                DestroyWindow(hwnd);
                return 0;
            }
        }
        pf_taskbar_progress(hwnd, wp ? PF_TASKBAR_NONE : PF_TASKBAR_ERROR,
                            (unsigned)SendMessageA(prog, PBM_GETPOS, 0, 0));
        if (wp) {
            done_ok = 1;
            SendMessageA(prog, PBM_SETPOS, 1000, 0);
            set_status(tx(TX_INSTALLED));
            set_text(b_install, TX_PLAY_BUTTON);
        } else if (lp) {
            /* lp: the files of the failed run that its removal could not
               take away; the log names them. */
            set_status(tx(TX_FAILED_LEFT));
        } else {
            set_status(tx(TX_FAILED));
        }
        EnableWindow(b_close, TRUE);
        EnableWindow(b_install, TRUE);
        set_text(b_close, TX_CLOSE_BUTTON);
        return 0;
    case DM_GETDEFID:
        /* Asked by the dialog navigation: Enter presses Install (later Play). */
        return MAKELRESULT(ID_INSTALL, DC_HASDEFID);
    case WM_DPICHANGED:
        change_dpi(HIWORD(wp), (const RECT *)lp);
        return 0;
    case WM_ACTIVATE:
        /* As a dialog does: the focused child is kept while another window is
           active (a message box, a picker) and given back afterwards. */
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND f = GetFocus();
            if (f && IsChild(w, f)) focus = f;
        } else if (focus && IsWindowEnabled(focus)) {
            SetFocus(focus);
            return 0;
        }
        break;
    case WM_COMMAND:
        /* The player typed or chose a source: no search result replaces it. */
        if ((HWND)lp == e_cd && HIWORD(wp) == EN_CHANGE && !setting_cd) {
            cd_chosen = 1;
            cd_found[0] = 0;
        }
        switch (LOWORD(wp)) {
        case ID_IMAGE:
            pick_image();
            break;
        case ID_FOLDER:
            browse_folder(e_cd, TX_DISC_FOLDER_TITLE, 0);
            break;
        case ID_BROWSE:
            browse_folder(e_dir, TX_DIR_TITLE, 1);
            break;
        case ID_INSTALL:
            if (done_ok)
                play();
            else
                start_install();
            break;
        case ID_CANCEL:
        case IDCANCEL: /* Escape, from the dialog navigation */
            close_request();
            break;
        }
        return 0;
    case WM_CLOSE:
        close_request();
        return 0;
    case WM_QUERYENDSESSION:
        /* An install cut off by the end of the session would leave a
           half-written folder without an uninstaller. */
        return busy ? FALSE : TRUE;
    case WM_ENDSESSION:
        if (wp && busy) end_session();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

int window_run(void *instance, int show, int find_disc)
{
    HINSTANCE inst = (HINSTANCE)instance;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    typedef BOOL(WINAPI * init_fn)(const INITCOMMONCONTROLSEX *);
    init_fn init = (init_fn)window_dll_fn("comctl32.dll", "InitCommonControlsEx");
    if (init) init(&icc);
    CoInitialize(NULL);

    /* A window of the wide calls, and so are its children: what they show
       is UTF-16, whatever the ANSI code page. The paths in the edit boxes
       are read and written as code-page strings all the same. */
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = wndproc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512)); /* IDC_ARROW */
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"KelpmireSetup";
    if (!RegisterClassW(&wc)) {
        setup_log("ERROR: %s", "the setup window cannot be created");
        return 1;
    }

    /* The monitor, and so the DPI, is known once the window exists: it is
       made at the 96-DPI size and sized for its DPI and its language's
       layout before it is shown. */
    SIZE outer = frame_size(96);
    wchar_t title[256];
    hwnd = CreateWindowExW(0, L"KelpmireSetup", wide(tx(TX_WINDOW_TITLE), title, 256), WINDOW_STYLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, outer.cx, outer.cy, NULL, NULL, inst, NULL);
    if (!hwnd) {
        setup_log("ERROR: %s", "the setup window cannot be created");
        return 1;
    }
    dpi = window_dpi(hwnd);
    font = make_font(dpi);

    mk(L"STATIC", tx(TX_INTRO), SS_LEFT, 16, 14, 600, 36, 0);
    mk(L"STATIC", tx(TX_CD_LABEL), 0, 16, 66, 90, 20, 0);
    e_cd = mk(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, 110, 62, 360, 24, 0);
    SetWindowTextA(e_cd, opts.cd);
    mk(L"BUTTON", tx(TX_IMAGE_BUTTON), BS_PUSHBUTTON | WS_TABSTOP, 478, 62, 66, 24, ID_IMAGE);
    mk(L"BUTTON", tx(TX_FOLDER_BUTTON), BS_PUSHBUTTON | WS_TABSTOP, 548, 62, 66, 24, ID_FOLDER);
    mk(L"STATIC", tx(TX_DIR_LABEL), 0, 16, 98, 90, 20, 0);
    e_dir = mk(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, 110, 94, 360, 24, 0);
    SetWindowTextA(e_dir, opts.dir);
    mk(L"BUTTON", tx(TX_BROWSE_BUTTON), BS_PUSHBUTTON | WS_TABSTOP, 478, 94, 136, 24, ID_BROWSE);
    c_start = mk(L"BUTTON", tx(TX_STARTMENU_CHECK), BS_AUTOCHECKBOX | WS_TABSTOP, 16, 134, 200, 22, 0);
    c_desk = mk(L"BUTTON", tx(TX_DESKTOP_CHECK), BS_AUTOCHECKBOX | WS_TABSTOP, 230, 134, 200, 22, 0);
    SendMessageW(c_start, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(c_desk, BM_SETCHECK, BST_CHECKED, 0);
    prog = mk(L"msctls_progress32", "", 0, 16, 168, 598, 18, 0);
    SendMessageW(prog, PBM_SETRANGE32, 0, 1000);
    /* An update from the install's own copy of the disc needs no disc and
       little room: the status says so instead of the full install's room. */
    st = mk(L"STATIC", tx(source_is_own_copy(opts.cd, opts.dir) ? TX_OWN_COPY : TX_READY), 0, 16, 192, 598, 20, 0);
    lst = mk(L"LISTBOX", "", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, 16, 216, 598, 110, 0);
    b_install = mk(L"BUTTON", tx(TX_INSTALL_BUTTON), BS_DEFPUSHBUTTON | WS_TABSTOP, 418, 336, 96, 30, ID_INSTALL);
    b_close = mk(L"BUTTON", tx(TX_CANCEL_BUTTON), BS_PUSHBUTTON | WS_TABSTOP, 518, 336, 96, 30, ID_CANCEL);
    fit_layout();
    place_children();
    outer = frame_size(dpi);
    SetWindowPos(hwnd, NULL, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    log_set_window(hwnd, silent);
    asked = question_new();
    cd_set_ask_retry(ask_retry, NULL);
    set_ask_held(ask_held_retry, NULL);
    /* /cd named the disc: the player's choice, which nothing replaces. */
    cd_chosen = !find_disc;
    ShowWindow(hwnd, show);
    /* The first thing to do: choose the disc, or, when one was given, install. */
    SetFocus(opts.cd[0] ? b_install : e_cd);
    if (find_disc) probe_start(NULL);

    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) {
        if (IsDialogMessageW(hwnd, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    log_set_window(NULL, silent);
    cd_set_ask_retry(NULL, NULL);
    set_ask_held(NULL, NULL);
    /* A drive that never answers holds the probe thread in its call: the
       process ends here without waiting for it (ending the process ends the
       thread too). Every line of the log is on the disk already. */
    if (probe_thread && WaitForSingleObject(probe_thread, 0) == WAIT_TIMEOUT) {
        setup_log("closed while looking for the game disc");
        ExitProcess((UINT)exit_code);
    }
    return exit_code;
}

#endif
