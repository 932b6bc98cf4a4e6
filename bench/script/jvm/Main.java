// Times the kernels of bench.Kernels under the running JVM: "name ms result" per
// kernel, the best of the given number of runs, in the thread's processor time (a
// loaded machine stretches wall time by what else runs). Arguments: runs, fib n,
// loop n, sieve rounds, node rounds, concatenations, tak n, grid rounds, field
// updates, sort rounds.
public class Main {
  interface Kernel { String run(); }
  static final java.lang.management.ThreadMXBean CPU = java.lang.management.ManagementFactory.getThreadMXBean();

  static void timed(String name, int runs, Kernel k) {
    double best = 1e18;
    String r = "";
    for (int i = 0; i < runs; i++) {
      long t = CPU.getCurrentThreadCpuTime();
      r = k.run();
      best = Math.min(best, (CPU.getCurrentThreadCpuTime() - t) / 1e6);
    }
    System.out.println(name + " " + String.format("%.3f", best) + " " + r);
  }

  public static void main(String[] a) {
    int runs = Integer.parseInt(a[0]), fibN = Integer.parseInt(a[1]), loopN = Integer.parseInt(a[2]);
    int sieveRounds = Integer.parseInt(a[3]), nodeRounds = Integer.parseInt(a[4]), concats = Integer.parseInt(a[5]);
    int takN = Integer.parseInt(a[6]), grids = Integer.parseInt(a[7]), fieldN = Integer.parseInt(a[8]);
    int sorts = Integer.parseInt(a[9]);
    timed("fib", runs, () -> "" + bench.Kernels.fib(fibN));
    timed("virtual", runs, () -> "" + bench.Kernels.vcall(fibN));
    timed("loop", runs, () -> "" + bench.Kernels.loop(loopN));
    timed("sieve", runs, () -> "" + bench.Kernels.sieves(sieveRounds));
    timed("nodes", runs, () -> "" + bench.Kernels.nodes(nodeRounds));
    timed("concat", runs, () -> bench.Kernels.concat(concats));
    timed("tak", runs, () -> "" + bench.Kernels.takes(takN));
    timed("grid", runs, () -> "" + bench.Kernels.grid(grids));
    timed("fields", runs, () -> "" + bench.Kernels.fields(fieldN));
    timed("sort", runs, () -> "" + bench.Kernels.sorts(sorts));
  }
}
