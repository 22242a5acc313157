/* A tiny shared object standing in for a transport adapter that the
 * shared-object registry loads by name and version. The build makes several
 * copies, each exporting one initialisation function under the name the
 * registry looks for (SAMPLE_SYMBOL) and answering its own number
 * (SAMPLE_VALUE), so a test can tell which file was loaded. Without
 * SAMPLE_SYMBOL the object has no initialisation function at all. */
#ifdef SAMPLE_SYMBOL
int SAMPLE_SYMBOL(void) { return SAMPLE_VALUE; }
#else
int sample_adapter_without_init(void) { return 0; }
#endif
