// Opens one file with libsndfile and says whether it opened (0) or not (1). Tests run it as a
// process of their own, so that a parse that never ends costs one check, not the test binary.

#include <sndfile.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    SF_INFO info{};
    auto* file = sf_open (argv[1], SFM_READ, &info);

    if (file == nullptr)
        return 1;

    sf_close (file);
    return 0;
}
