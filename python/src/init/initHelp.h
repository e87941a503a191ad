/*
 * initHelp.h -- the help texts of the module functions that act on the
 * optimizer's environment.
 */
#ifndef QUARVO_INIT_HELP_H
#define QUARVO_INIT_HELP_H

/* Holds the docstrings that the method table in initModule.cpp points to, which help() and __doc__
   show to the user. The table keeps bare pointers, so the texts need the static storage they have
   here; being inline, they remain one definition however many sources include the header. Each
   text opens with its purpose and not with a signature in the form CPython parses, so the
   interpreter shows it whole and derives no __text_signature__ from it. */
inline constexpr const char qvr_help_getlasterror[] =
    "Purpose:\n    Returns the last error of the optimizer's global environment.\n\n"
    "Synopsis:\n    (code, message) = quarvo.getlasterror()\n\n"
    "Example:\n    code, message = quarvo.getlasterror()\n\n"
    "Further information:\n    Starts the optimizer's environment when it is not running yet.\n\n"
    "Related topics:\n    getversion, getbanner";

inline constexpr const char qvr_help_getversion[] =
    "Purpose:\n    Returns the version of the optimizer library, such as \"41.1.0\".\n\n"
    "Synopsis:\n    v = quarvo.getversion()\n\n"
    "Example:\n    print(quarvo.getversion())\n\n"
    "Further information:\n    Does not start the optimizer's environment.\n\n"
    "Related topics:\n    getbanner";

inline constexpr const char qvr_help_getbanner[] =
    "Purpose:\n    Returns the banner of the optimizer library.\n\n"
    "Synopsis:\n    b = quarvo.getbanner()\n\n"
    "Example:\n    print(quarvo.getbanner())\n\n"
    "Further information:\n    Starts the optimizer's environment when it is not running yet.\n\n"
    "Related topics:\n    getversion";

inline constexpr const char qvr_help_getcheckedmode[] =
    "Purpose:\n    Tells whether the optimizer checks the arguments of its calls.\n\n"
    "Synopsis:\n    on = quarvo.getcheckedmode()\n\n"
    "Example:\n    if quarvo.getcheckedmode(): print('checked')\n\n"
    "Related topics:\n    setcheckedmode";

/* The promise is stricter than Python truth: setcheckedmode(1) switches the checks off although 1
   == True. Callers holding an integer flag have to pass bool(flag). */
inline constexpr const char qvr_help_setcheckedmode[] =
    "Purpose:\n    Switches the optimizer's checks of the arguments of its calls on or off.\n\n"
    "Synopsis:\n    quarvo.setcheckedmode(checked_mode)\n\n"
    "Argument:\n    checked_mode   True switches the checks on; any other object, the integer 1\n"
    "                   included, switches them off.\n\n"
    "Example:\n    quarvo.setcheckedmode(False)\n\n"
    "Related topics:\n    getcheckedmode";

/* The rule runs opposite to that of setcheckedmode: setarchconsistency(0) switches consistency on,
   because 0 is neither None nor False. */
inline constexpr const char qvr_help_setarchconsistency[] =
    "Purpose:\n    Asks the optimizer for results that do not depend on the processor's architecture.\n\n"
    "Synopsis:\n    quarvo.setarchconsistency(ifArchConsistent)\n\n"
    "Argument:\n    ifArchConsistent   None or False switches it off; any other object switches it on.\n\n"
    "Example:\n    quarvo.setarchconsistency(True)";

/* With two handlers of priorities 5 and 0, the one added with 5 sees a message first; if it
   raises, the one with 0 does not get that message. */
inline constexpr const char qvr_help_addcbmsghandler[] =
    "Purpose:\n    Adds a handler of every message of the optimizer's global environment.\n\n"
    "Synopsis:\n    quarvo.addcbmsghandler(msghandler, data, priority)\n\n"
    "Arguments:\n    msghandler   called as msghandler(object, data, thread, text, msgtype, msgnumber),\n"
    "                 on the thread that printed the message\n"
    "    data         any object, handed to the handler\n"
    "    priority     an integer: handlers of higher priority are called first\n\n"
    "Example:\n    quarvo.addcbmsghandler(lambda o, d, t, text, mt, mn: print(text), None, 0)\n\n"
    "Further information:\n    An exception raised by a handler stays pending; while it is, no further\n"
    "    message on that thread reaches a handler.\n\n"
    "Related topics:\n    removecbmsghandler, setOutputEnabled";

/* Identity matters for bound methods: obj.f makes a new object at each access, so the caller has
   to keep the very object passed to addcbmsghandler. As None is the wildcard, it cannot single out
   handlers that were added with None as data. */
inline constexpr const char qvr_help_removecbmsghandler[] =
    "Purpose:\n    Removes handlers added with addcbmsghandler.\n\n"
    "Synopsis:\n    quarvo.removecbmsghandler(msghandler, data)\n\n"
    "Arguments:\n    msghandler   the handler to remove; None matches every handler\n"
    "    data         the data it was added with; None matches any data\n\n"
    "Example:\n    quarvo.removecbmsghandler(None, None)\n\n"
    "Further information:\n    Handlers and data are matched by identity. Raises InterfaceError when\n"
    "    nothing matched.\n\n"
    "Related topics:\n    addcbmsghandler";

/* Problems lose their data when turnQVRXoff ends the last start, since their handles cannot
   outlive the environment. The name tables stay filled, so a later start finds attr_table
   non-empty in fillTablesOnce and does not read the lists again. */
inline constexpr const char qvr_help_free[] =
    "Purpose:\n    Releases the optimizer's environment.\n\n"
    "Synopsis:\n    running = quarvo.free()\n\n"
    "Example:\n    quarvo.free()\n\n"
    "Further information:\n    Returns True when the environment is still running afterwards. Problems\n"
    "    that exist lose their optimizer data; a problem created afterwards starts\n"
    "    the environment again.";

/* Output begins switched on, because fillRecord sets output_enabled to 1 at import. */
inline constexpr const char qvr_help_getOutputEnabled[] =
    "Purpose:\n    Tells whether the optimizer's global messages are written to sys.stdout.\n\n"
    "Synopsis:\n    on = quarvo.getOutputEnabled()\n\n"
    "Related topics:\n    setOutputEnabled";

/* The function is registered as METH_O, so the argument is positional:
   setOutputEnabled(enabled=False) raises TypeError. */
inline constexpr const char qvr_help_setOutputEnabled[] =
    "Purpose:\n    Switches the writing of the optimizer's global messages to sys.stdout.\n\n"
    "Synopsis:\n    quarvo.setOutputEnabled(enabled)\n\n"
    "Argument:\n    enabled   True or False (an integer: non-zero is True)\n\n"
    "Example:\n    quarvo.setOutputEnabled(False)\n\n"
    "Related topics:\n    getOutputEnabled";

inline constexpr const char qvr_help_setdefaults[] =
    "Purpose:\n    Forgets every control value set through quarvo.controls.\n\n"
    "Synopsis:\n    quarvo.setdefaults()\n\n"
    "Further information:\n    Problems created afterwards start with the optimizer's own defaults;\n"
    "    existing problems keep their settings.\n\n"
    "Related topics:\n    setdefaultcontrol, controls";

/* Table keys are stored in lower case, so 'feastol' and 'FEASTOL' stand for one control, while a
   mixed spelling such as 'FeasTol' is not promised to work. */
inline constexpr const char qvr_help_setdefaultcontrol[] =
    "Purpose:\n    Forgets the value of one control set through quarvo.controls.\n\n"
    "Synopsis:\n    quarvo.setdefaultcontrol(ipar)\n\n"
    "Argument:\n    ipar   the control's name, in all lower or all upper case\n\n"
    "Example:\n    quarvo.setdefaultcontrol('feastol')\n\n"
    "Further information:\n    A control that was never set is not an error.\n\n"
    "Related topics:\n    setdefaults, controls";

inline constexpr const char qvr_help__getcontrols[] =
    "Purpose:\n    Returns the module's control object, which the package offers as quarvo.controls.\n\n"
    "Synopsis:\n    c = quarvo.quarvolib._getcontrols()";

#endif
