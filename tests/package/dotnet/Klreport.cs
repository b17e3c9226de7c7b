// A .NET host of the C interface through P/Invoke: the declarations of
// include/klreport/klreport_c.h, and a check that runs them on a bundled
// example. The same source runs against klreport.dll on Windows and, under
// Mono, against libklreport.so.
//   Klreport.exe EXAMPLE  (EXAMPLE.txt in, EXAMPLE.csv the expected report)
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

public static class KlreportNative {
  // klreport.dll on Windows; libklreport.so elsewhere.
  const string Library = "klreport";

  public const int Csv = 0, Text = 1, PreCheck = 3, Json = 16, Summary = 17, Svg = 18, Html = 19;

  [StructLayout(LayoutKind.Sequential)]
  public struct Result {
    public uint Size;  // set to Marshal.SizeOf(typeof(Result)) before the call
    public int Code;
    public int Rows;
    public int Interval;
    public uint Line;
    public int Cut;
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] Message;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct Row {
    public long Time;  // UTC seconds since 1970
    public ulong Pulses;
    public uint Interval;
    public int HasRate;
    public float UsvH;
    public byte Cds;
  }

  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void Sink(IntPtr user, IntPtr text, UIntPtr length);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void DeviceCallback(IntPtr user, int field, IntPtr text, UIntPtr length);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void BadDataCallback(IntPtr user, int kind, byte value);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void ValidBytesCallback(IntPtr user, ushort count);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void RowCallback(IntPtr user, IntPtr row);  // a klreport_row*
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void SecondsCallback(IntPtr user, uint seconds);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void TimeCallback(IntPtr user, long time);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void OobCallback(IntPtr user, long time, uint seconds);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void EventCallback(IntPtr user);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate void CdsCallback(IntPtr user, byte cds);

  // A null delegate is a null callback: "not interested".
  [StructLayout(LayoutKind.Sequential)]
  public struct Records {
    public uint Size;  // set to Marshal.SizeOf(typeof(Records))
    public DeviceCallback Device;
    public BadDataCallback BadData;
    public ValidBytesCallback ValidBytes;
    public RowCallback Row;
    public SecondsCallback IntervalChanged;
    public TimeCallback NewTimestamp;
    public OobCallback OobInterval;
    public EventCallback DoseRateOverflow;
    public EventCallback DoseAlarm;
    public EventCallback DoseRateAlarm;
    public CdsCallback CdsChanged;
  }

  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern int klreport_report(byte[] transcript, UIntPtr length, int format, uint flags, Sink sink,
                                           IntPtr user, ref Result result);

  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern int klreport_read(byte[] transcript, UIntPtr length, uint flags, ref Records records,
                                         IntPtr user, ref Result result);

  [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
  public static extern IntPtr klreport_version();

  // The report of `format` as bytes: 8-bit text with CR LF line ends.
  public static byte[] Report(byte[] transcript, int format, out Result result) {
    var report = new MemoryStream();
    Sink sink = (user, text, length) => {
      var chunk = new byte[(int)length.ToUInt64()];
      Marshal.Copy(text, chunk, 0, chunk.Length);
      report.Write(chunk, 0, chunk.Length);
    };
    result = new Result { Size = (uint)Marshal.SizeOf(typeof(Result)) };
    klreport_report(transcript, (UIntPtr)transcript.Length, format, 0, sink, IntPtr.Zero, ref result);
    GC.KeepAlive(sink);
    return report.ToArray();
  }

  public static string MessageOf(Result result) {
    int n = Array.IndexOf(result.Message, (byte)0);
    return Encoding.ASCII.GetString(result.Message, 0, n < 0 ? result.Message.Length : n);
  }
}

public static class Check {
  static int failures = 0;

  static void Expect(bool ok, string what) {
    if (!ok) {
      Console.Error.WriteLine("FAIL: " + what);
      ++failures;
    }
  }

  public static int Main(string[] args) {
    byte[] transcript = File.ReadAllBytes(args[0] + ".txt");
    byte[] golden = File.ReadAllBytes(args[0] + ".csv");

    KlreportNative.Result result;
    byte[] csv = KlreportNative.Report(transcript, KlreportNative.Csv, out result);
    Expect(Convert.ToBase64String(csv) == Convert.ToBase64String(golden), "the CSV report differs from the golden one");
    Expect(result.Code == 0 && result.Line == 0 && KlreportNative.MessageOf(result) == "", "a complete run");

    int rows = 0, withRate = 0;
    long lastTime = 0;
    var records = new KlreportNative.Records {
      Size = (uint)Marshal.SizeOf(typeof(KlreportNative.Records)),
      Row = (user, pointer) => {
        var row = (KlreportNative.Row)Marshal.PtrToStructure(pointer, typeof(KlreportNative.Row));
        ++rows;
        if (row.HasRate != 0) ++withRate;
        lastTime = row.Time;
      },
    };
    var read = new KlreportNative.Result { Size = (uint)Marshal.SizeOf(typeof(KlreportNative.Result)) };
    int code = KlreportNative.klreport_read(transcript, (UIntPtr)transcript.Length, 0, ref records, IntPtr.Zero, ref read);
    GC.KeepAlive(records.Row);
    Expect(code == 0 && read.Code == 0, "klreport_read: code " + code);
    Expect(withRate == read.Rows && withRate == result.Rows && rows > 0, "rows: " + withRate + " of " + rows +
           ", the result says " + read.Rows);
    Expect(lastTime > 1000000000, "the last row's time: " + lastTime);

    // A broken transcript: the error line ends the report, and the result
    // says where and why.
    byte[] broken = Encoding.ASCII.GetBytes("v\r\nVersion 6.10\r\n");
    KlreportNative.Result stopped;
    string text = Encoding.ASCII.GetString(KlreportNative.Report(broken, KlreportNative.Text, out stopped));
    Expect(stopped.Code == 1 && text.EndsWith("Error: " + KlreportNative.MessageOf(stopped) + "\r\n"),
           "the error line: " + text);

    string version = Marshal.PtrToStringAnsi(KlreportNative.klreport_version());
    Console.WriteLine("klreport " + version + " from .NET: " + rows + " rows, " + withRate + " with a dose rate");
    return failures == 0 ? 0 : 1;
  }
}
