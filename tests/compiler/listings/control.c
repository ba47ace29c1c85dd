// Conditions, loops, switch and goto.
int n;

main()
{
    int i, s;
    s = 0;
    for (i = 0; i < 10; i++) {
        if (i == 3 || i == 5) continue;
        s += i;
    }
    while (n);
    do { s--; } while (s > 0 && !n);
    // default comes first and falls through into cases 1 and 2; case 7 is last and has no break.
    switch (s) {
    default:
        s = 1;
    case 1:
    case 2:
        s = 2;
        break;
    case 7:
        s = 3;
    }
    if (s) goto done;
    s = 9;
done:
    return s;
}
