// SPDX-License-Identifier: MIT
// Calls every operation through the declarations of docs/windows.md
// (Zorvek32.cs) and prints what each gives, in the lines of the C hosts
// (tests/hosts/report.txt), so that the marshalling of buffers, keys and
// results is proven against the module itself.  WEP and the ordinal
// declaration are Windows-only and not called here.
using System;
using System.Text;

public static class Report
{
    static void Show(string name, long result, byte[] bytes, int count)
    {
        var line = new StringBuilder(name + ": " + result);
        if (count > 0) line.Append(' ');
        for (int i = 0; i < count; i++) line.Append(bytes[i].ToString("x2"));
        Console.Write(line.Append('\n').ToString());
    }

    static bool Same(byte[] a, byte[] b, int count)
    {
        for (int i = 0; i < count; i++)
            if (a[i] != b[i]) return false;
        return true;
    }

    public static int Main()
    {
        byte[] sample = Encoding.ASCII.GetBytes("Hosts call zorvek32: aaaaaaaaaaaaaaaa, 0123456789!");
        int n = sample.Length;
        // One byte more than each call may touch, which must stay as it was.
        byte[] buffer = new byte[n + 1];
        byte[] packed = new byte[n + (n + 2) / 3 + 1];
        byte[] back = new byte[n + 1];
        byte[] chars = new byte[5], group = new byte[4];
        const byte Guard = 0xA5;

        Show("GetVersionZORVEK", Zorvek32.GetVersionZORVEK(), null, 0);
        Show("CRCBlock", Zorvek32.CRCBlock(sample, n), null, 0);

        string[] names = { "EncryptXORBlock", "EncryptSubstitutionBlock", "EncryptTranspositionBlock" };
        Func<byte[], int, string, int>[] scramblers = {
            Zorvek32.EncryptXORBlock, Zorvek32.EncryptSubstitutionBlock, Zorvek32.EncryptTranspositionBlock };
        for (int s = 0; s < 3; s++)
        {
            Array.Copy(sample, buffer, n);
            buffer[n] = Guard;
            Show(names[s], scramblers[s](buffer, n, "host key"), buffer, n);
            scramblers[s](buffer, n, "host key");
            if (!Same(buffer, sample, n) || buffer[n] != Guard) return 1;
        }

        chars[4] = Guard;
        group[3] = Guard;
        Show("Binary3toASCII4", Zorvek32.Binary3toASCII4(sample, chars), chars, 4);
        Show("ASCII4toBinary3", Zorvek32.ASCII4toBinary3(chars, group), group, 3);
        if (chars[4] != Guard || group[3] != Guard) return 1;

        int last = Zorvek32.Pack(sample, packed, n, packed.Length - 1);
        Show("Pack", last, packed, last + 1);
        back[n] = Guard;
        Show("UnPack", Zorvek32.UnPack(back, packed, last + 1), back, n);
        return Same(back, sample, n) && back[n] == Guard ? 0 : 1;
    }
}
