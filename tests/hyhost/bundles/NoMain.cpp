// A test plug-in whose executable loads but exports no entry point named main.
extern "C" __attribute__((visibility("default"))) int not_the_entry(int which) { return which; }
