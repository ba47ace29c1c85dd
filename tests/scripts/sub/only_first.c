// Declares one extern variable: it lies where the caller keeps xa_first.
extern int xo_only;

int main()
{
    return xo_only;
}
