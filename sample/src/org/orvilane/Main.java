package org.orvilane;

/** The sample application that the launcher runs: it says where it runs. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) {
        System.out.println("Orvilane is running inside the launcher's process.");
        System.out.println("Java " + System.getProperty("java.version") + " from " + System.getProperty("java.home"));
        System.out.println("Arguments: " + String.join(" ", args));
        for (String name : new String[] {"user.dir", "kestrin.exe.path", "java.class.path"}) {
            System.out.println(name + " = " + System.getProperty(name));
        }
    }
}
