package tessaly.test;

import java.lang.management.ManagementFactory;

/** The options that the runtime was created with, as it reports them, and its class path. */
public class PrintJvmArguments {
    public static void main(String[] args) {
        for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) System.out.println("jvm argument " + a);
        System.out.println("java.class.path=" + System.getProperty("java.class.path"));
    }
}
