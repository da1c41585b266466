#!/usr/bin/env python3
"""Checks deploy/kubernetes on paper, since no cluster runs here (kubectl's
client-side checks need an API server for the schema): the manifests parse,
the Deployment runs the image that deploy/Containerfile builds, named by the
project's version, with its ports, user, arguments and working directory,
leaves the number of pods to the autoscaler, locks the container down,
mounts the flag's Secret as flag.txt where the kiosk reads it and the health
check's Secret where the image's HEALTHCHECK reads it, sets memory for every
session at its limit and a grace period that covers a session; liveness is
the image's health check and readiness a request that starts no kiosk; the
Service, the disruption budget and the autoscaler (sessions in use per pod,
CPU as the fallback) point at it; the image's limits are kiosk-server's
defaults. Exits 77 (skipped) without python3's yaml module."""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from containerfile import Image  # noqa: E402
from kiosk_client import check  # noqa: E402

SKIPPED = 77


def mebibytes(quantity):
    number, unit = re.fullmatch(r"(\d+)(Mi|Gi)", quantity).groups()
    return int(number) * (1024 if unit == "Gi" else 1)


def load(directory):
    import yaml
    documents = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name)) as f:
            for document in yaml.safe_load_all(f):
                documents[document["kind"]] = document
    return documents


def project_version(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"project\(kiosk VERSION (\S+)", f.read()).group(1)


def check_deployment(deployment, image, version):
    check("replicas" not in deployment["spec"], "the autoscaler alone sets the number of pods")
    pod = deployment["spec"]["template"]["spec"]
    check(deployment["spec"]["selector"]["matchLabels"].items() <=
          deployment["spec"]["template"]["metadata"]["labels"].items(), "the selector")
    (container,) = pod["containers"]
    check(container["image"] == image.tag == "kiosk:" + version,
          "the image is the one deploy/Containerfile builds, named by the version")
    check(container["imagePullPolicy"] == "Always" or "@sha256:" in container["image"],
          "a re-pushed tag is picked up")
    check(container["args"] == image.cmd, "the session's limits agree with the image's CMD")
    port, metrics = container["ports"]
    check(port["containerPort"] == image.port and port["protocol"] == "TCP",
          "the port is the image's")
    check([metrics["containerPort"]] == image.ports[1:] and
          image.option(image.cmd, "--metrics").endswith(":%d" % metrics["containerPort"]),
          "the metrics port is the image's")
    check(image.option(image.entrypoint, "--port") == str(image.port),
          "the server listens on the exposed port")

    uid, gid = (int(n) for n in image.user.split(":"))
    context = pod["securityContext"]
    check(context["runAsNonRoot"] and context["runAsUser"] == uid and
          context["runAsGroup"] == gid and uid != 0, "the image's unprivileged user")
    locked = container["securityContext"]
    check(locked["readOnlyRootFilesystem"] and not locked["allowPrivilegeEscalation"] and
          not locked.get("privileged", False) and locked["capabilities"]["drop"] == ["ALL"],
          "a read-only root, no privilege escalation, no capabilities")

    volumes = {v["name"]: v for v in pod["volumes"]}
    mounts = {m["mountPath"]: m for m in container["volumeMounts"]}
    check(all(m["readOnly"] for m in mounts.values()), "the Secrets' volumes, read-only")
    flag = volumes[mounts[image.workdir]["name"]]
    check(flag["secret"]["items"] == [{"key": "flag.txt", "path": "flag.txt"}],
          "the flag's Secret is mounted as flag.txt in the sessions' directory")
    liveness = container["livenessProbe"]["exec"]["command"]
    check(liveness == image.healthcheck, "liveness is the image's health check")
    files = [liveness[liveness.index(option) + 1] for option in ("--pin", "--secret")]
    health = os.path.dirname(files[0])
    check(health in mounts and health != image.workdir and
          {i["path"] for i in volumes[mounts[health]["name"]]["secret"]["items"]} ==
          {os.path.basename(f) for f in files},
          "the health check's PIN and secret come from a Secret, outside the sessions' directory")
    ready = container["readinessProbe"]["httpGet"]
    check(ready["path"] == "/ready" and ready["port"] in (metrics["name"], metrics["containerPort"]),
          "readiness asks the metrics port, which starts no kiosk")

    sessions = int(image.option(container["args"], "--sessions"))
    memory = int(image.memory)
    limits = container["resources"]["limits"]
    check(mebibytes(limits["memory"]) >= sessions * memory,
          "memory for %d sessions at %d MB, got %s" % (sessions, memory, limits["memory"]))
    check("cpu" in limits and "cpu" in container["resources"]["requests"], "CPU limits")
    # The session's time limit, the 5 s a closed session waits for its
    # player, and a margin.
    timeout = int(image.option(container["args"], "--timeout"))
    check(pod["terminationGracePeriodSeconds"] >= timeout + 5 + 10,
          "the grace period covers a whole session: %s" % pod["terminationGracePeriodSeconds"])
    return port, sessions


def check_server_settings(server, image):
    """The image's CMD takes kiosk-server's limit per source and time limit."""
    text = subprocess.run([server, "--help"], capture_output=True, text=True, check=True,
                          timeout=30).stdout

    def default(name):
        found = re.search(r"^  %s .*?default (\d+)\)" % name, text, re.MULTILINE | re.DOTALL)
        check(found, "kiosk-server --help gives the default of %s" % name)
        return found.group(1)

    check(image.option(image.cmd, "--per-source") == default("--per-source"),
          "sessions per source as kiosk-server's default")
    check(image.option(image.cmd, "--timeout") == default("--timeout"),
          "the time limit as kiosk-server's default")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deploy", required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    try:
        import yaml  # noqa: F401
    except ImportError:
        print("python3's yaml module is absent: skipped")
        return SKIPPED
    image = Image(os.path.join(args.deploy, "Containerfile"))
    manifests = load(os.path.join(args.deploy, "kubernetes"))
    deployment = manifests["Deployment"]
    port, sessions = check_deployment(deployment, image,
                                      project_version(os.path.join(args.deploy, "..")))
    check_server_settings(args.server, image)

    service = manifests["Service"]
    (service_port,) = service["spec"]["ports"]
    check(service["spec"]["selector"].items() <=
          deployment["spec"]["template"]["metadata"]["labels"].items(), "the Service's pods")
    check(service_port["targetPort"] in (port["name"], port["containerPort"]) and
          service_port["port"] == image.port, "the Service's ports")
    check(service["spec"]["externalTrafficPolicy"] == "Local",
          "players' own addresses reach the limit per address")

    autoscaler = manifests["HorizontalPodAutoscaler"]["spec"]
    check(autoscaler["scaleTargetRef"]["kind"] == "Deployment" and
          autoscaler["scaleTargetRef"]["name"] == deployment["metadata"]["name"],
          "the autoscaler scales the Deployment")
    check("replicas" not in deployment["spec"] and autoscaler["minReplicas"] >= 2,
          "the autoscaler keeps two pods at least")
    by_type = {m["type"]: m for m in autoscaler["metrics"]}
    in_use = by_type["Pods"]["pods"]
    check(in_use["metric"]["name"] == "kiosk_sessions_in_use" and
          in_use["target"]["type"] == "AverageValue" and
          0 < int(in_use["target"]["averageValue"]) < sessions,
          "the autoscaler scales on sessions in use per pod, before they run out")
    check(by_type["Resource"]["resource"]["name"] == "cpu", "CPU as the fallback")

    budget = manifests["PodDisruptionBudget"]["spec"]
    check(budget["selector"]["matchLabels"].items() <=
          deployment["spec"]["template"]["metadata"]["labels"].items() and
          budget.get("maxUnavailable") == 1, "disruptions take one pod at a time")
    print("deploy/kubernetes agrees with deploy/Containerfile")
    return 0


if __name__ == "__main__":
    sys.exit(main())
