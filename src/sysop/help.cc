/*
 * Answers the two options that only print text: the usage text and the version line. Both handlers
 * take the words that follow the option and the context that carries the streams. They first pass
 * the words through one shared check, which turns down a call with anything extra, and then write
 * to the context's output stream and return 0. The version is a macro set by the build, and
 * compiling stops with an error when it is not defined. Nothing here opens a board file or keeps
 * state between calls.
 */
#include "sysop/help.h"

#include <cstdio>

#ifndef TW_VERSION
#error "TW_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace tw {
namespace {

// A raw string literal, so backslashes and quotes stand as typed: DIR\N.BBS needs no doubled
// backslash. The text ends at the first closing parenthesis directly followed by a double quote,
// so that pair must not occur inside it. Line breaks and leading spaces are printed as they are;
// the text starts right after the opening parenthesis, which keeps a blank line from coming first,
// and its last line brings its own newline. Defaults such as 600 and 900 seconds are typed in by
// hand, so a change to them in the code must be repeated here.
constexpr const char* kHelp = R"(Usage:
  twrgstr                      the sysop console on the board in this directory
  twrgstr /E LEVEL DIR [/W:S]  the expiry run: users whose subscription ended go
                               back to LEVEL, renewal notices go to DIR\N.BBS;
                               waits at most S seconds for nodes to close the
                               record files
  twrgstr --OPTION ...         a sysop option (below); only --recover and
                               --undo write

Options (run in the board directory; none of them but --recover and --undo
creates, changes or locks any file):
  --report [--csv | --json] [--date YYYY-MM-DD] [--sort KEY] [--status LIST]
           [--no-pager] [--level N] [DIR]
        every subscription: user number, name, level, start, years, end,
        notice date, days left, notified, status (active, notice due, ended,
        entry without a user, date without an entry, notice sent, notice
        missed, ended without notice: a notice no run will write, as one is
        due only in its own year), entry, what the run "/E N DIR" does that
        day to the user (put back, notice written, nothing) and after whose
        row, and a note (why dates show as -, why a notice is missed); a
        table with a summary, or CSV (RFC 4180) or a JSON array for scripts.
        On a terminal the table fits its width and long output goes through
        $PAGER (else less -FRX). --sort number|name|end|days (the table: end;
        names ignoring case, numbers in them by value), --status a list of
        statuses joined by commas, --no-pager. Today from the clock unless
        --date is given.
  --user N|NAME [--date YYYY-MM-DD] [--json]
        one user at a glance: number, name, level, subscribed since, years,
        end, notice date and whether it was sent, status, days left, what the
        run does that day, the register entries of the name and the user's
        lines of TWRGSTR.LOG. NAME matches ignoring case, as a prefix; several
        users found are listed with their numbers (exit 1).
  --preview [--date YYYY-MM-DD] [--level N] [DIR]
        what "/E N DIR" would do on that day (today, level 0 and DIR "" if not
        given): its console lines, the users put back, the entries dropped and
        marked, the notice files written, and the runtime error it would meet.
        The real expiry run, with every write kept in memory. Exit code 1
        when that run would stop with a runtime error.
  --check [--date YYYY-MM-DD] [--level N] [DIR]
        the health of the board: the plan --recover would carry out after an
        interrupted change (or a run at work, with its process), torn record
        files, a missing REGISTER.DAT or WARNING.JVB, entries without a user,
        names in several user records, notices no run will write, and where
        tonight's "/E N DIR" (or that day's) would stop, or the first night
        a notice is due when DIR would stop it.
  --recover [DIR]
        finishes the change that was interrupted, from its intent TWINTENT.JVB
        and what the files hold: prints what it found, then each step as it
        carries it out (a backup put back, a rewrite still to do, the intent
        removed). Takes the lock among runs; every step is safe to repeat.
        DIR: the notice directory of an interrupted run; unless the board
        directory is yours, its notices are written only into the DIR you
        give, and only when it is the one the run was given.
  --undo [--dry-run] [DIR]
        puts back the last change that stands in TWRGSTR.LOG (a subscribe,
        change, kill or whole expiry run): each user record it wrote gets its
        level and start date back, entries it dropped come back in place,
        entries it added go, entries it marked are unmarked; notices stay.
        A record changed since is named and left as it is (exit 1). Prints
        the plan, then carries it out; --dry-run only prints it. Again: the
        change before it. DIR: the notice directory, as for /E.
  --log [N]
        the last N lines of the change log TWRGSTR.LOG (all by default): one
        line for each user record that subscribe, change, kill or the expiry
        run changed, written once the change is on disk.
  --help, --version

Files (in the board directory, names matched ignoring case):
  TWUSERS.DAT   the host's user file; rewritten by the console and the run
  REGISTER.DAT  the subscription register; must exist (may be empty)
  WARNING.JVB   the renewal notice text
  USERBACK.JVB  copy of the user file, made at every start of console or run
  TWINTENT.JVB, TWUSERS.JVB, REGISTER.JVB, TWRUNOUT.JVB, TWNOTIFY.JVB
                work files, present only while a change is under way; a
                leftover one stops later changes with runtime error 005
                (--check shows the plan, --recover carries it out)
  TWRGSTR.LOG   one line for every change the console or the run made
  TWRGSTR.LCK   the lock among runs of twrgstr, mode 0660; made once, stays

Exit codes:
  0    done (--check: the board is healthy; --recover: the board is whole)
  1    --check: something needs the sysop; --preview: the run would stop;
       --recover: the board cannot be judged (nothing touched), or its
       notices wait for DIR (all else done); --undo: a record was left as
       it is, or nothing to undo; --user: no
       user or several found; the console: no usable terminal
  2    an option could not run (the line on standard error says why): a
       word it does not take, one given twice or in conflict (--csv --json),
       a missing value, a level the run would wrap, a directory that is no
       board
  2-162  the console, the run, --recover: the runtime error number after
       "Runtime error NNN at XXXX:XXXX." (2 file not found, 3 path not found,
       5 access denied, 100 read past the end, 101 disk full)
  75   the run or --recover gave up waiting for the lock that another
       process holds (TWRGSTR_LOCK_WAIT seconds, 600 by default)
  76   the run, --undo or --recover gave up waiting for a node to close
       TWUSERS.DAT or REGISTER.DAT (/W:SECONDS or TWRGSTR_NODE_WAIT, 900
       by default); nothing changed
  129, 143  SIGHUP, SIGTERM: the run stops at its next file operation and
       says whether --recover must finish its change
  255  the console was ended with Ctrl-C
)";

// Guards an option that takes no words of its own. True means go on, and *rc is then left
// untouched; false means the call was turned down and *rc holds the code the handler must return.
// `option` is the spelling shown to the user: the extra word foo after --help gives "--help:
// unexpected 'foo'". With several extra words only the first is named.
bool NoArgs(const OptionArgs& args, const char* option, const OptionContext& cx, int* rc) {
  // Has to come before args[0] is read below, since an empty list has no first element.
  if (args.empty()) return true;
  *rc = OptionFail(cx, std::string(option) + ": unexpected '" + args[0] + "'");
  return false;
}

}  // namespace

// The macro has to expand to a string literal. The pointer then stays valid for the whole run, and
// callers must not free it.
const char* ProgramVersion() { return TW_VERSION; }

// Runs in two steps, check then print, so a call with an extra word returns before any of the help
// text is written.
int RunHelp(const OptionArgs& args, const OptionContext& cx) {
  // Only a failed check gives this a meaning; the normal path returns its own 0.
  int rc = 0;
  if (!NoArgs(args, "--help", cx, &rc)) return rc;
  // fputs writes the text as it stands, so a percent sign added to the help needs no doubling, as
  // it would in a printf format. It also adds no newline.
  std::fputs(kHelp, cx.out);
  return 0;
}

// Built like RunHelp, with its own option name passed on so that the error line names --version.
int RunVersion(const OptionArgs& args, const OptionContext& cx) {
  int rc = 0;
  if (!NoArgs(args, "--version", cx, &rc)) return rc;
  // One line, the program name, a space and the version: a build whose version is 1.2 prints
  // "twrgstr 1.2". Scripts may read this form, so keep it to a single line.
  std::fprintf(cx.out, "twrgstr %s\n", ProgramVersion());
  return 0;
}

}  // namespace tw
