// A library that carries a version resource and nothing else, for the
// version comparison tests. PROBE_CONTENT makes two probes of one version
// differ in their bytes.
#ifndef PROBE_CONTENT
#define PROBE_CONTENT 0
#endif

extern "C" __declspec(dllexport) int ProbeContent()
{
    return PROBE_CONTENT;
}
