// Built only with the sanitizers on. fontconfig keeps its configuration for the whole process by design;
// that is no leak of ours, and the leak checker should not report it in every test that draws text. libx265
// (3.5) keeps one block of every encoder it opens, whoever closes the encoder.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:FcConfig\n"
           "leak:FcPattern\n"
           "leak:libx265.so\n";
}

